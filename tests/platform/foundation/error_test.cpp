/*
 * Checks how errors are filled in, described and compared, and that a failed parameter assertion
 * ends the process with its reason. An error may own an underlying one through a shared pointer,
 * which both the description and the comparison follow.
 */
#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/foundation/Log.h"

namespace {

// setError returns false even for a null target, so a failing function can report and return in
// one statement.
bool failingOperation(pf::Error* error) {
    pf::Error underlying = pf::Error::posix(ENOENT);
    return pf::setError(error, pf::Error("TestDomain", 7, "Could not open", "The file is missing",
                                         std::make_shared<pf::Error>(underlying)));
}

TEST(Error, SetErrorFillsOnlyWhenAskedAndReturnsFalse) {
    EXPECT_FALSE(failingOperation(nullptr));

    pf::Error error;
    EXPECT_FALSE(failingOperation(&error));
    EXPECT_EQ(error.domain, "TestDomain");
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.localizedDescription, "Could not open");
    EXPECT_EQ(error.failureReason, "The file is missing");
    ASSERT_TRUE(error.underlyingError);
    EXPECT_TRUE(error.underlyingError->is(pf::kPOSIXErrorDomain, ENOENT));
    EXPECT_NE(error.debugDescription().find("TestDomain 7: Could not open"), std::string::npos);
    EXPECT_NE(error.debugDescription().find("NSPOSIXErrorDomain 2"), std::string::npos);
}

TEST(Error, EqualityComparesUnderlyingErrorsAndUserInfo) {
    pf::Error a("D", 1);
    pf::Error b = a;
    EXPECT_EQ(a, b);
    b.userInfo["path"] = "/x";
    EXPECT_NE(a, b);
    a.userInfo["path"] = "/x";
    a.underlyingError = std::make_shared<pf::Error>(pf::Error::posix(EACCES));
    EXPECT_NE(a, b);
    b.underlyingError = std::make_shared<pf::Error>(pf::Error::posix(EACCES));
    // The two underlying errors are separate objects, so equality must compare their contents and
    // not the pointers.
    EXPECT_EQ(a, b);
}

void requiresArgument(const char* file) {
    PF_ASSERT_PARAM(file);
}

TEST(ErrorDeathTest, ParameterAssertionStopsWithTheExpression) {
    requiresArgument("present");
    // The statement runs in a child process, and the pattern is matched against what that child
    // writes to stderr.
    EXPECT_DEATH(requiresArgument(nullptr), "Invalid parameter not satisfying: file");
    // Even while a test captures the log, the reason reaches stderr.
    pf::LogCapture capture;
    EXPECT_DEATH(requiresArgument(nullptr), "Invalid parameter not satisfying: file");
}

}  // namespace
