#pragma once

namespace zeftest {

// From now on every fdatasync of the calling thread, and of the threads it starts afterwards, fails
// with `error`, as on a disk that cannot take the data; other threads are untouched. False when the
// system refuses the filter.
bool FailDataSyncsOnThisThread(int error);

}  // namespace zeftest
