#include "base/BlockingPool.h"

#include <algorithm>
#include <thread>

namespace lq {

BlockingPool::BlockingPool(int maxThreads) : threads_(QStringLiteral("lq-blocking"), maxThreads) {}

BlockingPool& BlockingPool::shared()
{
    static BlockingPool pool;
    return pool;
}

int BlockingPool::defaultMaxThreads()
{
    // Blocking calls mostly wait rather than compute, and several may hang at once.
    return std::max(8, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace lq
