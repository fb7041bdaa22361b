// The shared record's item in a real Secret Service (gnome-keyring in the private
// D-Bus session of the sandbox), and how the store fails: locked, no bus, no provider.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret/secret_item.h"
#include "signin/src/secret_entry.h"
#include "signin/src/shared_record.h"
#include "tests/signin/signin_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
// Long enough to be accepted as a refresh token, and with punctuation that must come through JSON
// and the store unchanged.
const std::string kToken = "refresh-token-0123456789+/=~._";

// A fresh folder of its own, under one folder that goes at exit.
std::string temp_dir() {
  // The static root outlives every test and owns the folders dir1, dir2 and so on, which a test
  // therefore need not remove.
  static test_support::TempDir root("signin-store-test");
  static int made = 0;
  const auto dir = root / ("dir" + std::to_string(++made));
  std::filesystem::create_directory(dir);
  return dir.string();
}

// The folder is new on each call, but secrets live in the keyring and the service name stays the
// same. Tests that store something therefore delete it again at their end.
signin::SigninContext context() { return signin::new_signin_context(ops_test::build_settings(), temp_dir()); }

// How long a failing call took, printed for the record and kept as a test property.
void note_duration(const char* what, Clock::duration elapsed) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  std::printf("[ timing ] %s: %lld ms\n", what, static_cast<long long>(ms));
  ::testing::Test::RecordProperty(what, std::to_string(ms));
}

// Another shell's schema: the same three lookup attributes, its own name and
// application attribute (its name is recorded as xdg:schema on its items).
const SecretSchema kOtherShell = {"org.example.OtherShell",
                                  SECRET_SCHEMA_NONE,
                                  {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

// Writes an item as a foreign program would, with a fourth attribute, "application". The attribute
// list must end in nullptr, and `text` is a C string, so it cannot carry a NUL.
bool other_shell_store(const signin::SigninContext& c, const char* text) {
  GError* error = nullptr;
  bool ok = secret_password_store_sync(&kOtherShell, SECRET_COLLECTION_DEFAULT, "other shell", text, nullptr, &error,
                                       "service", c.service.c_str(), "username", c.user.c_str(), "target", "default",
                                       "application", "other-shell", nullptr);
  if (error) g_error_free(error);
  return ok;
}

// Asks for the "application" attribute as well, so it finds only an item that other_shell_store()
// made. A missing item and a failed lookup both give an empty string.
std::string other_shell_lookup(const signin::SigninContext& c) {
  GError* error = nullptr;
  gchar* text = secret_password_lookup_sync(&kOtherShell, nullptr, &error, "service", c.service.c_str(), "username",
                                            c.user.c_str(), "target", "default", "application", "other-shell", nullptr);
  if (error) g_error_free(error);
  // Copied first, because secret_password_free() wipes and releases the buffer; it accepts null.
  std::string out = text ? text : "";
  secret_password_free(text);
  return out;
}

// Items matching the three lookup attributes, whoever wrote them.
int matching_items(const signin::SigninContext& c) {
  // Without DONT_MATCH_NAME the search would also demand the schema name "any", which none of the
  // stored items bears.
  static const SecretSchema kLookup = {"any",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  // The service's own search, as the store does it (the password search of libsecret keeps
  // a little memory of every item it finds until the process ends).
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  // The table has no destroy functions and only borrows these pointers, so `c` must stay alive
  // until the search is over. The casts merely satisfy GLib's signature.
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(c.service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(c.user.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>("default"));
  // SECRET_SEARCH_ALL is needed for the count: without it at most one match comes back, and a
  // duplicate would go unnoticed.
  GList* items = secret_service_search_sync(nullptr, &kLookup, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) g_error_free(error);
  // A failed search returns a null list, whose length is 0, so 0 alone does not tell an error from
  // an empty store.
  int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return count;
}

// Walks one item through its whole life. read_shared_record() has three outcomes that the checks
// keep apart: an error, success without a record, and success with one.
TEST(Store, StoreReadReplaceDelete) {
  auto c = context();
  // Also clears away whatever an earlier test may have left, so that the read below starts from
  // nothing.
  ASSERT_TRUE(signin::delete_secret(c)) << "a missing item deletes fine";
  auto none = signin::read_shared_record(c);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  auto first = signin::new_shared_record("user-1", kToken);
  ASSERT_TRUE(first);
  auto stored = signin::store_secret(c, signin::shared_record_json(*first));
  ASSERT_TRUE(stored) << stored.error();
  auto read = signin::read_shared_record(c);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ((*read)->user_id, "user-1");
  EXPECT_EQ((*read)->refresh_token, kToken);
  // Compared with the record made above rather than with the clock: the time must survive the trip
  // through JSON.
  EXPECT_EQ((*read)->updated_at, first->updated_at);

  // Another user and a longer token, so that a leftover of the first record could not pass for the
  // second.
  auto second = signin::new_shared_record("user-2", kToken + "x");
  ASSERT_TRUE(signin::store_secret(c, signin::shared_record_json(*second)));
  read = signin::read_shared_record(c);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ((*read)->user_id, "user-2");
  EXPECT_EQ(matching_items(c), 1) << "replacing must not add a second item";

  ASSERT_TRUE(signin::delete_secret(c));
  read = signin::read_shared_record(c);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
  EXPECT_EQ(matching_items(c), 0);
  EXPECT_TRUE(signin::delete_secret(c));
}

// The key exchange of an encrypted session is the dear part of a store call. Finding
// that no item exists needs no session; reading or replacing a secret happens only over
// an encrypted one. Runs alone in its process: the session is process-wide.
TEST(StoreSession, OpenedOnlyForASecretThatIsMoved) {
  // Reads the state of libsecret's shared service object. SECRET_SERVICE_NONE matters: asking for
  // a session here would open the very thing the test looks for. The result is empty when there is
  // no session, "plain" for an unencrypted one, and otherwise names the encryption.
  auto session_algorithms = [] {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) g_error_free(error);
    std::string algorithms;
    if (service) {
      if (const char* a = secret_service_get_session_algorithms(service)) algorithms = a;
      g_object_unref(service);
    }
    return algorithms;
  };
  auto c = context();
  auto none = signin::read_shared_record(c);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(signin::delete_secret(c));
  // This has to come before the first store: once opened, the session stays with the process and
  // the check could no longer tell who opened it.
  EXPECT_EQ(session_algorithms(), "") << "no item was there, yet a session was opened";

  auto record = signin::new_shared_record("user-1", kToken);
  ASSERT_TRUE(record);
  ASSERT_TRUE(signin::store_secret(c, signin::shared_record_json(*record)));
  const std::string algorithms = session_algorithms();
  // Storing had to move a secret, so a session must exist now. An empty result would mean none,
  // and "plain" one without encryption.
  EXPECT_NE(algorithms, "");
  EXPECT_NE(algorithms, "plain");
  auto read = signin::read_shared_record(c);
  ASSERT_TRUE(read && read->has_value()) << (read ? "no record" : read.error());
  EXPECT_EQ((*read)->user_id, "user-1");
  EXPECT_TRUE(signin::delete_secret(c));
}

// The foreign item has another schema name and one attribute more, yet matches in service,
// username and target. It must be found, and overwritten in place.
TEST(Store, FindsAndReplacesAnotherShellsItem) {
  auto c = context();
  auto record = signin::new_shared_record("other-user", kToken);
  ASSERT_TRUE(other_shell_store(c, signin::shared_record_json(*record).c_str()));

  auto read = signin::read_shared_record(c);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ((*read)->user_id, "other-user");

  auto mine = signin::new_shared_record("mine", kToken);
  std::string text = signin::shared_record_json(*mine);
  ASSERT_TRUE(signin::store_secret(c, text));
  // This lookup requires the foreign "application" attribute, so it also shows that replacing the
  // secret left the item's own attributes alone.
  EXPECT_EQ(other_shell_lookup(c), text) << "the other shell sees the new record in its item";
  EXPECT_EQ(matching_items(c), 1);

  ASSERT_TRUE(signin::delete_secret(c));
  EXPECT_EQ(other_shell_lookup(c), "");
}

TEST(Store, UnusableStoredTextsGiveNoRecord) {
  auto c = context();
  // In order: no JSON, an unsupported version, a token that is too short, an array instead of an
  // object, a valid record with a NUL behind it, a lone NUL, and broken JSON with a NUL and an
  // accented letter. The last one needs its length spelled out: 7 bytes up to the comma, the NUL,
  // two bytes for the letter and the brace make 11.
  const std::string texts[] = {
      "not json",
      R"({"v":2,"user_id":"u","refresh_token":")" + kToken + R"("})",
      R"({"v":1,"user_id":"u","refresh_token":"short"})",
      R"([1,"u",")" + kToken + R"(",0,0])",
      // U+0000 is UTF-8 text like any other character: such a secret is no store failure.
      signin::shared_record_json(*signin::new_shared_record("u", kToken)) + std::string(1, '\0'),
      std::string("\0", 1),
      std::string("{\"v\":1,\0\xC3\xA9}", 11),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(signin::store_secret(c, text));
    auto read = signin::read_shared_record(c);
    // Unusable content is success without a record, not an error; errors are left to the store
    // itself.
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->has_value());
    // The record reader hides what was stored, so the text is fetched once more directly.
    // Comparing it whole shows that nothing was cut off at a NUL.
    auto entry = signin::open_secret_entry(c);
    ASSERT_TRUE(entry);
    auto raw = entry->read_text();
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(*raw, text) << "the secret comes back whole";
  }
  // Such a text stays until it is deleted like any other.
  ASSERT_TRUE(signin::delete_secret(c));
  EXPECT_EQ(matching_items(c), 0);
}

TEST(Store, SecretThatIsNotUtf8IsAnError) {
  auto c = context();
  // The byte 0xff occurs nowhere in valid UTF-8. `sizeof bytes - 1` leaves out the terminating
  // NUL.
  const char bytes[] = "{\"v\":1,\xff}";
  SecretValue* value = secret_value_new(bytes, sizeof bytes - 1, "text/plain");
  GError* error = nullptr;
  // Written through libsecret directly, as a foreign program could do it, with a matching service,
  // username and target so that the read finds the item.
  ASSERT_TRUE(secret_password_store_binary_sync(&kOtherShell, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error,
                                                "service", c.service.c_str(), "username", c.user.c_str(), "target",
                                                "default", "application", "raw", nullptr));
  // Storing does not take over the caller's reference, so it is released here.
  secret_value_unref(value);
  auto read = signin::read_shared_record(c);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), platform::secret::kNotText);
  // Deleting works on an item whose content cannot be read, so such a secret does not block the
  // entry for good.
  EXPECT_TRUE(signin::delete_secret(c));
}

// Runs in a sandbox of its own, since the collection stays locked afterwards. With a
// display in the sandbox, an unlock prompt would appear there and the call hang.
TEST(StoreLocked, LockedCollectionFailsAtOnceWithoutPrompt) {
  auto c = context();
  auto record = signin::new_shared_record("user-1", kToken);
  // Stored while the collection is still open, so that the first three calls below meet an
  // existing but locked item.
  ASSERT_TRUE(signin::store_secret(c, signin::shared_record_json(*record)));

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  // The call returns how many objects it locked. The list only borrows `collection`, which is
  // still in use, so just the list is freed afterwards.
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);

  auto start = Clock::now();
  auto read = signin::read_shared_record(c);
  note_duration("read, locked item", Clock::now() - start);
  ASSERT_FALSE(read);
  // "Locked" has to come back as an error: reported as a missing record, it would look as if
  // nobody were signed in.
  EXPECT_EQ(read.error(), platform::secret::kItemLocked);

  start = Clock::now();
  auto stored = signin::store_secret(c, signin::shared_record_json(*record));
  note_duration("store, locked item", Clock::now() - start);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), platform::secret::kItemLocked);

  start = Clock::now();
  auto deleted = signin::delete_secret(c);
  note_duration("delete, locked item", Clock::now() - start);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), platform::secret::kItemLocked);

  // A new item in the locked collection.
  auto other = signin::new_signin_context(ops_test::build_settings(), temp_dir());
  // With another user no stored item matches, so the store must create one. That is why the error
  // now names the collection instead of the item.
  other.user = "someone-else";
  start = Clock::now();
  stored = signin::store_secret(other, signin::shared_record_json(*record));
  note_duration("store, locked collection", Clock::now() - start);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), platform::secret::kCollectionLocked);

  g_object_unref(collection);
  g_object_unref(service);
}

// No session bus at all: refused before GDBus could start one (with DISPLAY set it
// would, and the fresh keyring's unlock prompt would then wait for ever). A bus address
// whose bus is gone fails in GDBus's connect.
TEST(StoreNoBus, NoSessionBusFailsAtOnce) {
  struct Case {
    const char* name;
    const char* address;
    std::string expected;  // empty: any text
  };
  // An unset and an empty address must be treated alike. With the vanished bus the text comes from
  // the failed connection, so it is not compared, only required to be non-empty.
  const Case cases[] = {
      {"no session bus", nullptr, std::string(platform::secret::kNoSessionBus)},
      {"empty bus address", "", std::string(platform::secret::kNoSessionBus)},
      {"bus gone", "unix:path=/nonexistent/bus", ""},
  };
  // The runtime folder is replaced by an empty one, because GDBus looks for a socket named "bus"
  // there when no address is given and could find a real session bus.
  auto c = context();
  ::setenv("XDG_RUNTIME_DIR", temp_dir().c_str(), 1);
  ::setenv("DISPLAY", ":0", 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.address) ::setenv("DBUS_SESSION_BUS_ADDRESS", k.address, 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto start = Clock::now();
    auto read = signin::read_shared_record(c);
    note_duration((std::string("read, ") + k.name).c_str(), Clock::now() - start);
    ASSERT_FALSE(read);
    if (!k.expected.empty()) {
      EXPECT_EQ(read.error(), k.expected);
    }
    EXPECT_FALSE(read.error().empty());
    EXPECT_FALSE(signin::store_secret(c, "x"));
    EXPECT_FALSE(signin::delete_secret(c));
  }
}

// A private bus on which nothing provides the Secret Service.
class BareBus : public ::testing::Test {
 protected:
  // Writes a configuration, starts dbus-daemon with it and reads the address the daemon prints on
  // the pipe. The address goes into the environment, where the code under test looks for its bus.
  void SetUp() override {
    dir_ = temp_dir();
    std::string config = dir_ + "/bus.conf";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it. The policy lets anyone own a name, which a provider started later on
    // this bus needs.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir="
                          << dir_
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    // The child turns its standard output into the pipe and becomes the daemon; --nofork keeps
    // `pid_` the daemon's own number, so TearDown() stops the right process. If exec fails,
    // _exit() leaves without running the test program's exit handlers.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--print-address=1", ("--config-file=" + config).c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its copy of the write end, so a daemon that dies before printing ends
    // the loop below with end of file and an empty address instead of blocking it.
    std::string address;
    char ch;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') address += ch;
    ::close(out[0]);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  void TearDown() override {
    // `pid_` is still -1 when SetUp() stopped early, and kill(-1) would signal every process the
    // user may signal. Waiting after the signal keeps the daemon from staying behind as a zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    // Runs after the daemon has ended, as its socket lies in this folder. The error code form does
    // not throw if something cannot be removed.
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string dir_;
  pid_t pid_ = -1;
};

TEST_F(BareBus, NoProviderIsTheStoresError) {
  auto c = context();
  auto start = Clock::now();
  auto read = signin::read_shared_record(c);
  note_duration("read, bus without provider", Clock::now() - start);
  ASSERT_FALSE(read);
  // The error must name the service that is missing on the bus, so that the cause can be told from
  // a bus that cannot be reached.
  EXPECT_NE(read.error().find("org.freedesktop.secrets"), std::string::npos) << read.error();
  start = Clock::now();
  auto stored = signin::store_secret(c, signin::shared_record_json(*signin::new_shared_record("u", kToken)));
  note_duration("store, bus without provider", Clock::now() - start);
  EXPECT_FALSE(stored);
  EXPECT_FALSE(signin::delete_secret(c));
}

// A private bus whose Secret Service offers only the unencrypted transfer of secrets
// (tests/signin/plain_secret_service.cpp): no secret may travel to or from it.
class PlainOnlyProvider : public BareBus {
 protected:
  void SetUp() override {
    // The bus has to come first: the provider is started as a child and is to use the bus whose
    // address was just put into the environment.
    BareBus::SetUp();
    // A failed ASSERT in the base class only returns from its own SetUp(), so this one must check
    // before it goes on.
    if (HasFatalFailure()) return;
    test_support::ChildOptions options;
    options.capture = true;
    provider_ = std::make_unique<test_support::ChildProcess>(std::vector<std::string>{PLAIN_SECRET_SERVICE}, options);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // Waits for the line "ready" and gives up when the provider exits or 10 s pass; the assertion
    // below then shows its error output.
    while (provider_->out().find("ready\n") == std::string::npos && provider_->running() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(provider_->out().find("ready\n"), std::string::npos) << provider_->err();
  }
  void TearDown() override {
    // The provider goes before the bus it is connected to.
    provider_.reset();
    BareBus::TearDown();
  }
  std::unique_ptr<test_support::ChildProcess> provider_;
};

TEST_F(PlainOnlyProvider, NoSecretTravelsInTheClear) {
  auto c = context();
  auto stored = signin::store_secret(c, signin::shared_record_json(*signin::new_shared_record("u", kToken)));
  ASSERT_FALSE(stored);
  // Both directions must fail with the same error: the write would send the secret in the clear,
  // the read would fetch it so.
  EXPECT_EQ(stored.error(), platform::secret::kPlainSession);
  auto read = signin::read_shared_record(c);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), platform::secret::kPlainSession);

  // The provider prints the calls it gets. OpenSession has to be among them, or the absence of the
  // others would prove nothing.
  const std::string calls = provider_->out();
  EXPECT_NE(calls.find("OpenSession\n"), std::string::npos) << "the provider was never asked: " << calls;
  // Searched without a line end, so that longer names such as GetSecrets are caught too.
  for (const char* transfer : {"GetSecret", "SetSecret", "CreateItem"})
    EXPECT_EQ(calls.find(transfer), std::string::npos) << transfer << " was called: " << calls;
}

}  // namespace
