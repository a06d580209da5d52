/*
 * Keeps the current transaction per thread and swaps it in for the length of a body.
 */
#include "ui/Transaction.h"

namespace lq::ui {

namespace {
thread_local Transaction currentTransaction;
} // namespace

const Transaction& Transaction::current() { return currentTransaction; }

void withTransaction(const Transaction& transaction, const std::function<void()>& body)
{
    const Transaction outer = currentTransaction;
    currentTransaction = transaction;
    struct Restore {
        const Transaction& outer;
        // Restoring in a destructor puts the outer transaction back even if the body throws.
        ~Restore() { currentTransaction = outer; }
    } restore{outer};
    if (body) body();
}

} // namespace lq::ui
