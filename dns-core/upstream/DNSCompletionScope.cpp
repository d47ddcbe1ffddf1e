/*
 * The first scope on a thread takes open_ and later ones inside it leave it alone; its destructor
 * clears open_, runs the list by index and empties it, with no lock since both are per thread.
 */
#include "dns-core/upstream/DNSCompletionScope.hpp"

thread_local DNSCompletionScope* DNSCompletionScope::open_ = nullptr;
thread_local std::vector<DNSCompletionScope::Deferred> DNSCompletionScope::deferred_;

DNSCompletionScope::DNSCompletionScope() {
    if (open_ == nullptr)
        open_ = this;
}

DNSCompletionScope::~DNSCompletionScope() {
    if (open_ != this)
        return;
    open_ = nullptr;
    // Work deferred while this runs finds no scope and is done at once.
    for (std::size_t i = 0; i < deferred_.size(); ++i)
        deferred_[i].work(deferred_[i].context);
    deferred_.clear();
}

bool DNSCompletionScope::defer(Work work, void* context) {
    if (open_ == nullptr)
        return false;
    deferred_.push_back({work, context});
    return true;
}
