#pragma once

#include <QString>

namespace Tessaline::Platform {

// The desktop's file manager, as far as the application asks it anything.
// Main thread.
class FileManager
{
public:
    virtual ~FileManager() = default;

    // Shows the file, selected, in a file manager window. Returns at once;
    // nothing is reported back.
    virtual void reveal(const QString &path) = 0;
};

} // namespace Tessaline::Platform
