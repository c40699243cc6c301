#pragma once

#include "Platform/FileManager.h"

#include <QUrl>

#include <functional>

namespace Tessaline::Platform {

// The file manager on the session bus ("org.freedesktop.FileManager1",
// ShowItems); where none answers, the file's folder is opened instead.
class FreedesktopFileManager final : public FileManager
{
public:
    static inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

    // `openFolder` opens a folder the desktop's way (QDesktopServices when
    // empty).
    explicit FreedesktopFileManager(std::function<void(const QUrl &)> openFolder = {});

    void reveal(const QString &path) override;

private:
    std::function<void(const QUrl &)> m_openFolder;
};

} // namespace Tessaline::Platform
