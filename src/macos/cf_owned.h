#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace sonarel::macos {

// The one reference that a Copy or Create call (or a property read that
// hands one over) gives its caller, released exactly once when the owner goes.
// Values reached through Get calls are never put in one: they are not ours.
template <typename Ref>
class CFOwned {
public:
    explicit CFOwned(CF_CONSUMED Ref ref) : ref_(ref) {}
    ~CFOwned() {
        if (ref_ != nullptr) CFRelease(ref_);
    }

    CFOwned(const CFOwned&) = delete;
    CFOwned& operator=(const CFOwned&) = delete;

    Ref get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    Ref ref_;
};

}  // namespace sonarel::macos
