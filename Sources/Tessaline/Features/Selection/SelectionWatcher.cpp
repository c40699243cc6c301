#include "Tessaline/Features/Selection/SelectionWatcher.h"

namespace Tessaline {

SelectionWatcher::SelectionWatcher(QObject *parent) : QObject(parent) {}

SelectionWatcher::~SelectionWatcher() = default;

} // namespace Tessaline
