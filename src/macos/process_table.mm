#include "macos/process_table.h"

#import <AppKit/NSRunningApplication.h>
#include <libproc.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "macos/app_bundle_path.h"
#include "macos/cf_owned.h"
#include "macos/cf_string.h"

namespace sonarel::macos {

// proc_pidpath is documented for buffers of exactly this size.
static_assert(ProcessTable::pathBufferSize == PROC_PIDPATHINFO_MAXSIZE);

int KernelProcessTable::processRecord(pid_t pid, KinfoProc& record, std::size_t& length) {
    if (length < sizeof(KinfoProc)) {
        length = 0;
        return ENOMEM;
    }
    length = 0;
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
    struct kinfo_proc info {};
    std::size_t size = sizeof info;
    if (sysctl(name, 4, &info, &size, nullptr, 0) != 0) return errno != 0 ? errno : EIO;
    // No such process: the call succeeds and returns no record.
    if (size < sizeof info) return 0;
    record.ppid = info.kp_eproc.e_ppid;
    length = sizeof(KinfoProc);
    return 0;
}

int KernelProcessTable::processPath(pid_t pid, char* buffer, std::uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const int length = proc_pidpath(pid, buffer, size);
    if (length <= 0 || static_cast<std::uint32_t>(length) >= size) return 0;
    buffer[length] = '\0';
    return length;
}

std::optional<std::string> KernelProcessTable::runningApplicationBundleIdentifier(pid_t pid) {
    if (auto identifier = registeredBundleIdentifier(pid)) return identifier;
    return enclosingBundleIdentifier(pid);
}

std::optional<std::string> registeredBundleIdentifier(pid_t pid) {
    // The pool drains the lookup's autoreleased objects before the next one.
    @autoreleasepool {
        NSRunningApplication* application =
            [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
        NSString* identifier = application.bundleIdentifier;
        const char* utf8 = identifier.UTF8String;
        if (utf8 == nullptr) return std::nullopt;
        return std::string(utf8);
    }
}

std::optional<std::string> enclosingBundleIdentifier(pid_t pid) {
    std::vector<char> path(PROC_PIDPATHINFO_MAXSIZE, '\0');
    if (proc_pidpath(pid, path.data(), PROC_PIDPATHINFO_MAXSIZE) <= 0) return std::nullopt;
    const auto bundlePath =
        enclosingAppBundlePath(std::string_view(path.data(), strnlen(path.data(), path.size())));
    if (!bundlePath) return std::nullopt;
    const CFOwned<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bundlePath->data()),
        static_cast<CFIndex>(bundlePath->size()), true));
    if (!url) return std::nullopt;
    const CFOwned<CFBundleRef> bundle(CFBundleCreate(kCFAllocatorDefault, url.get()));
    if (!bundle) return std::nullopt;
    // The identifier is the bundle's, valid while the bundle is held.
    return stringValue(CFBundleGetIdentifier(bundle.get()));
}

pid_t KernelProcessTable::getpid() { return ::getpid(); }

pid_t KernelProcessTable::getppid() { return ::getppid(); }

// Every line has been written whole, with nothing buffered, while dispatch
// threads may still be running: end at once rather than run static
// destructors under them.
void KernelProcessTable::exit(int status) { ::_exit(status); }

}  // namespace sonarel::macos
