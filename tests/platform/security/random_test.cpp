// Secure random bytes: filled completely, never repeated, and a failing kernel source
// makes the call fail instead of quietly handing out something weaker.
#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstddef>

#include "platform/foundation/Log.h"
#include "platform/security/Random.h"

namespace {

TEST(Random, FillsEveryRequestedByte) {
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{257},
                               std::size_t{1} << 20}) {
        SCOPED_TRACE(length);
        pf::Error error;
        auto bytes = pf::randomBytes(length, &error);
        ASSERT_TRUE(bytes) << error.debugDescription();
        ASSERT_EQ(bytes->size(), length);
        if (length >= 1024) {
            // A megabyte that was really filled holds every byte value.
            std::bitset<256> seen;
            for (auto byte : *bytes) {
                seen.set(byte);
            }
            EXPECT_TRUE(seen.all());
        }
    }
}

TEST(Random, DrawsDiffer) {
    auto a = pf::randomBytes(32);
    auto b = pf::randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// Makes getrandom(2) fail with ENOSYS for this process from now on, as an old or
// locked-down kernel would.
void denyGetrandom() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        _exit(3);
    }
}

TEST(RandomDeathTest, FailingKernelSourceFailsTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            denyGetrandom();
            pf::LogCapture log;
            pf::Bytes buffer(24, 0xee);
            pf::Error error;
            const bool filled = pf::fillRandomBytes(buffer, &error);
            const bool zeroed = buffer == pf::Bytes(24, 0);
            auto bytes = pf::randomBytes(16);
            const bool logged = log.contains("Secure random source failed");
            _exit(!filled && zeroed && !bytes && error.is(pf::kPOSIXErrorDomain, ENOSYS) && logged
                      ? 0
                      : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
