// Runs inside the sandbox with --keyring: a working, unlocked Secret Service whose files
// live in the sandbox's own home.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Stores, looks up and clears passwords through libsecret's blocking calls, then checks where the
// keyring file lands. The tests share this schema and differ in the "case" attribute, "one" or
// "two", which keeps their items apart in the same collection.
const SecretSchema kSchema = {"example.sandbox.selftest",
                              SECRET_SCHEMA_NONE,
                              {{"case", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

// Takes ownership of the error and copies its message before freeing it. Null gives an empty
// string.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "";
  if (error) g_error_free(error);
  return text;
}

TEST(SandboxKeyring, StoreLookupClear) {
  // libsecret reaches the Secret Service over the session bus, so a missing bus is reported first.
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "sandbox selftest", "s3cret value",
                                         nullptr, &error, "case", "one", nullptr))
      << take_error(error);

  gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &error, "case", "one", nullptr);
  ASSERT_NE(found, nullptr) << take_error(error);
  EXPECT_STREQ(found, "s3cret value");
  secret_password_free(found);

  EXPECT_TRUE(secret_password_clear_sync(&kSchema, nullptr, &error, "case", "one", nullptr)) << take_error(error);
  found = secret_password_lookup_sync(&kSchema, nullptr, &error, "case", "one", nullptr);
  EXPECT_EQ(found, nullptr);
  // A lookup returns null both for a missing item and for a failure. Only the empty error text
  // shows that the item is gone.
  EXPECT_EQ(take_error(error), "");
}

TEST(SandboxKeyring, KeyringFilesStayInThePrivateHome) {
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "sandbox selftest", "x", nullptr, &error,
                                         "case", "two", nullptr))
      << take_error(error);
  const std::string home = std::getenv("HOME");
  EXPECT_TRUE(home.starts_with("/tmp/")) << home;
  EXPECT_TRUE(std::filesystem::exists(home + "/.local/share/keyrings/login.keyring"));
}

}  // namespace
