/*
 * Exercises the keychain store through its four operations and checks status codes, returned
 * values, the file on disk and the log. Each fixture test works in its own temporary container, so
 * it starts without any items. Small builders make the dictionary that identifies an item; the
 * same dictionary serves as a query, and with() adds the secret or the return flags to it.
 * Statuses are compared with a named code or with plain 0, which is errSecSuccess. The last test
 * goes through the free SecItem functions instead of a Keychain object.
 */
#include "platform/security/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempContainer.h"

namespace {

using namespace pf;

// Builds a data value, which the keychain tells apart from text: a plain string as the secret is a
// parameter error.
Value::Data bytes(std::string_view text) {
    return Value::Data(text.begin(), text.end());
}

// Class, service and account together identify the item, so a different account under the same
// service is a separate item.
Value::Dictionary generic(std::string service, std::string account = "user") {
    return {{kSecClass, kSecClassGenericPassword},
            {kSecAttrService, std::move(service)},
            {kSecAttrAccount, std::move(account)}};
}

Value::Dictionary internet(std::string server, std::string account) {
    return {{kSecClass, kSecClassInternetPassword},
            {kSecAttrSecurityDomain, "auth.example.org"},
            {kSecAttrServer, std::move(server)},
            {kSecAttrAccount, std::move(account)},
            {kSecAttrAuthenticationType, kSecAttrAuthenticationTypeDefault},
            {kSecAttrType, fourCharCode("oaut")}};
}

// Works on a copy, so the caller's dictionary stays as it was and calls can be nested. An existing
// key is replaced, which the "other class" check relies on: a plain insert would keep the old
// class.
Value::Dictionary with(Value::Dictionary d, std::string key, Value value) {
    d.insert_or_assign(std::move(key), std::move(value));
    return d;
}

class KeychainTest : public ::testing::Test {
  protected:
    vltest::TempContainer container;
    // Declared after the container because members are built in order, and standard() picks the
    // container that is current at that moment.
    std::shared_ptr<Keychain> keychain = Keychain::standard();
};

TEST_F(KeychainTest, StatusTableForBothClasses) {
    // The body ends by deleting the item, so the second class starts from an empty keychain as
    // well.
    for (const Value::Dictionary& item :
         {generic("net.vorlin.journal.dropbox.auth"), internet("api.example.org", "token")}) {
        SCOPED_TRACE(Value(item).debugDescription());
        Value::Dictionary withData = with(item, kSecValueData, bytes("s3cret"));
        Value result;
        EXPECT_EQ(keychain->copyMatching(with(item, kSecReturnData, true), &result),
                  errSecItemNotFound);
        EXPECT_EQ(keychain->update(item, {{kSecValueData, bytes("x")}}), errSecItemNotFound);
        EXPECT_EQ(keychain->remove(item), errSecItemNotFound);
        EXPECT_EQ(keychain->add(withData), errSecSuccess);
        // The same class and attributes again count as a duplicate, and the stored item stays.
        EXPECT_EQ(keychain->add(withData), errSecDuplicateItem);

        // From here on the item already exists. The bad calls must still report a parameter error
        // and not a duplicate, so the arguments are checked before the lookup.
        Value::Dictionary noClass = item;
        noClass.erase(kSecClass);
        EXPECT_EQ(keychain->add(noClass), errSecParam) << "no class";
        EXPECT_EQ(keychain->add(with(item, kSecClass, "cert")), errSecParam) << "other class";
        EXPECT_EQ(keychain->add(with(item, "unknown", "x")), errSecParam) << "unknown key";
        EXPECT_EQ(keychain->add(with(item, kSecValueData, "text")), errSecParam) << "data type";
        EXPECT_EQ(keychain->add(with(item, kSecAttrType, "oaut")), errSecParam) << "type as text";
        EXPECT_EQ(keychain->copyMatching(with(item, kSecMatchLimit, "m_LimitTwo"), &result),
                  errSecParam);
        EXPECT_EQ(keychain->copyMatching(with(item, kSecReturnData, "yes"), &result), errSecParam);
        // The class may select an item but cannot be among the changes, even where it would stay
        // the same.
        EXPECT_EQ(keychain->update(item, {{kSecClass, kSecClassGenericPassword}}), errSecParam);
        EXPECT_EQ(keychain->update(with(item, kSecReturnData, true), {}), errSecParam);
        // Deleting hands nothing back, so a return flag in its query is an error.
        EXPECT_EQ(keychain->remove(with(item, kSecReturnData, true)), errSecParam);

        // The item is still there with its first secret, so none of the refused calls above had an
        // effect.
        EXPECT_EQ(keychain->copyMatching(with(item, kSecReturnData, true), &result), errSecSuccess);
        // With data as the only thing asked for, the result is the bare data and not a dictionary.
        EXPECT_EQ(result, Value(bytes("s3cret")));
        EXPECT_EQ(keychain->update(item, {{kSecValueData, bytes("n3w")}}), errSecSuccess);
        EXPECT_EQ(keychain->copyMatching(with(item, kSecReturnData, true), &result), errSecSuccess);
        EXPECT_EQ(result, Value(bytes("n3w")));
        EXPECT_EQ(keychain->remove(item), errSecSuccess);
        EXPECT_EQ(keychain->remove(item), errSecItemNotFound);
    }
}

TEST_F(KeychainTest, AttributesAndPersistentReferenceComeBackAsAsked) {
    Value::Dictionary item = internet("api.example.org", "oauth_token");
    Value added;
    ASSERT_EQ(
        keychain->add(with(with(item, kSecValueData, bytes("tok")), kSecReturnPersistentRef, true),
                      &added),
        errSecSuccess);
    // Several return flags together give one dictionary with the attributes, the data and the
    // reference.
    Value::Dictionary query =
        with(with(with(item, kSecReturnAttributes, true), kSecReturnData, true),
             kSecReturnPersistentRef, true);
    Value found;
    ASSERT_EQ(keychain->copyMatching(query, &found), errSecSuccess);
    EXPECT_EQ(found[kSecValueData], Value(bytes("tok")));
    EXPECT_EQ(found[kSecAttrType].integer(), fourCharCode("oaut"));
    EXPECT_EQ(*found[kSecAttrServer].string(), "api.example.org");
    EXPECT_EQ(found[kSecValuePersistentRef], added[kSecValuePersistentRef]);
    // This key must not show up among the attributes handed to the caller.
    EXPECT_EQ(found.find("pf_ref"), nullptr);

    Value byReference;
    // No server or account is given: the class and the reference are enough to find the item.
    ASSERT_EQ(keychain->copyMatching({{kSecClass, kSecClassInternetPassword},
                                      {kSecValuePersistentRef, found[kSecValuePersistentRef]},
                                      {kSecReturnData, true}},
                                     &byReference),
              errSecSuccess);
    EXPECT_EQ(byReference, Value(bytes("tok")));

    Value attributesOnly;
    ASSERT_EQ(keychain->copyMatching(with(item, kSecReturnAttributes, true), &attributesOnly),
              errSecSuccess);
    // The secret is returned only on request, never along with the attributes.
    EXPECT_EQ(attributesOnly.find(kSecValueData), nullptr);
}

TEST_F(KeychainTest, OneItemNeverTouchesAnother) {
    // The items are chosen to be near neighbours. A and C differ only in their account, D and E
    // only in their server, so a match that ignored one attribute would hit the wrong item.
    ASSERT_EQ(keychain->add(with(generic("a.dropbox.auth"), kSecValueData, bytes("A"))), 0);
    ASSERT_EQ(keychain->add(with(generic("b.dropbox.auth"), kSecValueData, bytes("B"))), 0);
    ASSERT_EQ(keychain->add(with(generic("a.dropbox.auth", "other"), kSecValueData, bytes("C"))),
              0);
    ASSERT_EQ(keychain->add(with(internet("one.example.org", "name"), kSecValueData, bytes("D"))),
              0);
    ASSERT_EQ(keychain->add(with(internet("two.example.org", "name"), kSecValueData, bytes("E"))),
              0);

    EXPECT_EQ(keychain->update(generic("a.dropbox.auth"), {{kSecValueData, bytes("A2")}}), 0);
    EXPECT_EQ(keychain->remove(internet("one.example.org", "name")), 0);
    // Renaming onto an existing item's key is refused and changes nothing.
    EXPECT_EQ(keychain->update(generic("b.dropbox.auth"), {{kSecAttrService, "a.dropbox.auth"}}),
              errSecDuplicateItem);

    // The status is ignored on purpose: when nothing matches, the value stays null, and that is
    // what the check for the deleted item looks at.
    auto dataOf = [&](Value::Dictionary query) {
        Value out;
        keychain->copyMatching(with(query, kSecReturnData, true), &out);
        return out;
    };
    // Cutting the path at its last slash gives the folder, which is what the constructor takes.
    // This second keychain is opened after the changes and so has to get them from the file.
    Keychain reopened(keychain->filePath().substr(0, keychain->filePath().rfind('/')));
    for (Keychain* k : {keychain.get(), &reopened}) {
        keychain = std::shared_ptr<Keychain>(k, [](Keychain*) {});
        EXPECT_EQ(dataOf(generic("a.dropbox.auth")), Value(bytes("A2")));
        EXPECT_EQ(dataOf(generic("b.dropbox.auth")), Value(bytes("B")));
        EXPECT_EQ(dataOf(generic("a.dropbox.auth", "other")), Value(bytes("C")));
        EXPECT_TRUE(dataOf(internet("one.example.org", "name")).isNull());
        EXPECT_EQ(dataOf(internet("two.example.org", "name")), Value(bytes("E")));
    }
    Value all;
    ASSERT_EQ(reopened.copyMatching({{kSecClass, kSecClassGenericPassword},
                                     {kSecMatchLimit, kSecMatchLimitAll},
                                     {kSecReturnAttributes, true}},
                                    &all),
              0);
    // The three generic items A, B and C; the remaining internet item belongs to the other class
    // and is not counted.
    EXPECT_EQ(all.size(), 3u);
}

TEST_F(KeychainTest, FileAndFolderArePrivateWhateverTheUmask) {
    std::string folder = container->libraryPath() + "/Keychains";
    // The folder exists beforehand and is open to everyone, so the keychain has to tighten it and
    // cannot rely on creating it with the right mode.
    ASSERT_TRUE(FileManager::createDirectory(folder, true));
    ::chmod(folder.c_str(), 0777);
    // With a umask of 0 no permission bits are masked out, so the modes checked below must be set
    // by the keychain itself. The umask belongs to the whole process; until it is restored, the
    // checks are non-fatal so that a failure cannot skip that step.
    mode_t old = ::umask(0);
    EXPECT_EQ(keychain->add(with(generic("s"), kSecValueData, bytes("x"))), 0);
    ::chmod(keychain->filePath().c_str(), 0666);
    // The file was just opened up to everyone, so this write has to bring back the private mode.
    EXPECT_EQ(keychain->update(generic("s"), {{kSecValueData, bytes("y")}}), 0);
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(keychain->filePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeychainTest, DamagedFileIsRefusedAndKept) {
    std::string damaged = "garbage that is not a property list";
    // Written before the first keychain call, so that call is the one that meets the damage.
    container.writeFile("Library/Keychains/keychain.plist", damaged);
    LogCapture logs;
    Value result;
    EXPECT_EQ(keychain->copyMatching(with(generic("s"), kSecReturnData, true), &result),
              errSecDecode);
    // Adding must fail too. Treating the file as empty, as the notification scheduler does with
    // its list, would overwrite whatever could still be recovered from it.
    EXPECT_EQ(keychain->add(with(generic("s"), kSecValueData, bytes("x"))), errSecDecode);
    EXPECT_EQ(FileManager::contentsOfFile(keychain->filePath()), damaged);
    EXPECT_TRUE(logs.contains("keychain.plist"));
}

TEST_F(KeychainTest, NoItemBytesReachTheLog) {
    // The tail of this string is the marker searched for in the log at the end.
    const std::string secret = "oauth_token_secret=Zq81hP";
    LogCapture logs;
    Value::Dictionary item = with(generic("svc", "acct-42"), kSecValueData, bytes(secret));
    ASSERT_EQ(keychain->add(item), 0);
    Value out;
    keychain->copyMatching(with(generic("svc", "acct-42"), kSecReturnData, true), &out);
    keychain->add(item);  // duplicate
    // The secret is the value of a refused key here, so an error message that quoted the offending
    // entry would give it away.
    keychain->add(with(item, "bogus", secret));
    // A write that fails: the folder turns into a file.
    std::string folder = container->libraryPath() + "/Keychains";
    ASSERT_TRUE(FileManager::removeItem(folder));
    // With a plain file where the folder was, no path below it can be opened.
    ASSERT_TRUE(FileManager::writeFile(folder, "x"));
    EXPECT_EQ(keychain->update(generic("svc", "acct-42"), {{kSecValueData, bytes(secret + "2")}}),
              errSecIO);
    // Proves that something was logged, since the loop below would also pass on an empty log.
    EXPECT_TRUE(logs.contains("Keychain"));
    for (const std::string& line : logs.lines()) {
        EXPECT_EQ(line.find("Zq81hP"), std::string::npos) << line;
        EXPECT_EQ(line.find("acct-42"), std::string::npos) << line;
    }
}

TEST(KeychainStandard, FollowsTheCurrentContainer) {
    vltest::TempContainer first;
    // A caller that wants nothing back passes a null result pointer.
    ASSERT_EQ(SecItemAdd(with(generic("s"), kSecValueData, bytes("1")), nullptr), 0);
    {
        // The newest container becomes the current one, and the first takes over again when this
        // one goes out of scope.
        vltest::TempContainer second;
        Value out;
        EXPECT_EQ(SecItemCopyMatching(with(generic("s"), kSecReturnData, true), &out),
                  errSecItemNotFound);
    }
    Value out;
    // Finding the item again shows that the inner container hid the first one's keychain without
    // changing it.
    EXPECT_EQ(SecItemCopyMatching(with(generic("s"), kSecReturnData, true), &out), 0);
    EXPECT_EQ(SecItemUpdate(generic("s"), {{kSecValueData, bytes("2")}}), 0);
    EXPECT_EQ(SecItemDelete(generic("s")), 0);
}

}  // namespace
