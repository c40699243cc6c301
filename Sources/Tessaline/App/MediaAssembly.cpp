// The music manager and the volume ducker.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"

namespace Tessaline {

using namespace DelegateSupport;

void MediaAssembly::build(AppDelegate &app)
{
    app.m_music = std::make_unique<MusicManager>(app.defaults(), app.clock());
    app.m_music->locateAdapter = app.m_services.nowPlayingAdapter;
    app.m_music->windows = app.m_services.windows.get();
    app.m_ducker = std::make_unique<VolumeDucker>(app.clock(), app.m_services.outputVolume.get());
}

} // namespace Tessaline
