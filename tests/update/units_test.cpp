// The installer-update operations on their own: names, base64, percentages, the event's
// text, the download folder and file as begin makes them, the publisher signature check
// with keys made now, and how each installer kind is started (recording stand-ins).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "src/main/installer_update.h"
#include "tests/update/support.h"

namespace {

using namespace update_test;
using kesta::UpdateRecord;
using kesta::UpdateSlot;

// The length comes from the iterators, so raw signatures with zero bytes pass through whole, and a
// char such as '\xff' becomes 255.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// TMPDIR pointed at a fresh folder while the value lives.
class PrivateTmpdir {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer getenv
  // returned. The optional keeps "unset" apart from "set but empty", so the destructor can restore
  // either state.
  PrivateTmpdir() : saved_(std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt) {
    ::setenv("TMPDIR", root_.path().c_str(), 1);
  }
  // The body runs before the members are destroyed, so TMPDIR no longer names root_ when root_
  // goes away.
  ~PrivateTmpdir() {
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  fs::path root() const { return root_.path(); }
  // Only computes the path at which the download folder is expected; nothing is created, so tests
  // can plant something there first.
  fs::path folder() const { return root_.path() / "kesta-update"; }

 private:
  TempFolder root_;
  std::optional<std::string> saved_;
};

// The lambda returns the record by value, so the caller holds a snapshot that later calls on the
// slot do not change.
UpdateRecord record_of(UpdateSlot& slot) {
  return *slot.with([](UpdateRecord& r) { return r; });
}

TEST(CleanInstallerName, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> name;  // none: "bad installer name"
  };
  // The expected names fix an order of steps. The part after the last slash or backslash is taken,
  // characters that are not allowed are dropped, and only then are dots trimmed from both ends:
  // "\xc3\xa9.deb" first becomes ".deb" and then "deb". Dots inside stay, as in "a..b.deb". The
  // limit of 128 counts what is left at the end, so five dots, 128 letters and two more dots still
  // pass, while 129 letters do not. A name with nothing left is refused.
  const std::vector<Case> cases = {
      {"C:\\Users\\me\\Setup.EXE", "Setup.EXE"},
      {"../../tool.sh", "tool.sh"},
      {"/etc/cron.d/evil.deb", "evil.deb"},
      {"..\\..\\..\\x.msi", "x.msi"},
      {"my app (2).AppImage", "myapp2.AppImage"},
      {"...x.deb...", "x.deb"},
      {"a..b.deb", "a..b.deb"},
      {"\xc3\xa9t\xc3\xa9.deb", "t.deb"},
      {"\xc3\xa9.deb", "deb"},
      {".exe", "exe"},
      {"nul\x01l\x7f.exe", "null.exe"},
      {std::string(128, 'a'), std::string(128, 'a')},
      {"....." + std::string(128, 'b') + "..", std::string(128, 'b')},
      {std::string(129, 'a'), std::nullopt},
      {"dir/", std::nullopt},
      {"dir\\", std::nullopt},
      {"..", std::nullopt},
      {"../..", std::nullopt},
      {"(  )", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = kesta::clean_installer_name(c.text);
    if (c.name) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.name);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "bad installer name");
    }
  }
}

TEST(DecodeChunkBase64, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // none: "bad base64"
  };
  // Padding is optional, and '=' ends the input: the foreign bytes after it in "QUJD=-_\xff
  // anything" are ignored, while the same kind of byte before any '=' refuses the whole text. "QR"
  // holds 12 bits, 010000 010001; the first eight make 'A' and the last four are dropped. "Q"
  // holds six bits, too few for a byte, so the answer is empty and not an error. Space, tab,
  // newline and carriage return are skipped, but the vertical tab \x0b is refused. Texts holding a
  // zero byte are built with an explicit length, since a plain literal would end there.
  const std::vector<Case> cases = {
      {"QUJD", "ABC"},
      {"QU JD\n", "ABC"},
      {"\tQ\rU\nJ D ", "ABC"},
      {"QUJD=", "ABC"},
      {"QUJD=-_\xff anything", "ABC"},
      {"QUI=", "AB"},
      {"QUI", "AB"},
      {"QQ", "A"},
      {"QR", "A"},  // the bits left over are dropped
      {"Q", ""},
      {"", ""},
      {"  \n", ""},
      {"=QUJD", ""},
      {"AP8A/w+/", std::string("\x00\xff\x00\xff\x0f\xbf", 6)},
      {"QUJD-", std::nullopt},
      {"QUJD_", std::nullopt},
      {"QU\x0bJD", std::nullopt},
      {"QUJ\xc3\xa9", std::nullopt},
      {std::string("QU\0JD", 5), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = kesta::decode_chunk_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "bad base64");
    }
  }
  // Long input decodes the same as the test's own encoder wrote it.
  std::string all;
  // 7 and 256 share no factor, so any 256 steps in a row give all byte values once. 3000 bytes are
  // 1000 whole groups of three, so the encoder writes 4000 characters without padding.
  for (int i = 0; i < 3000; ++i) all += static_cast<char>(i * 7 % 256);
  auto long_one = kesta::decode_chunk_base64(base64(all));
  ASSERT_TRUE(long_one);
  EXPECT_EQ(std::string(long_one->begin(), long_one->end()), all);
}

// The rules written out one character at a time, as the decoder's reference.
std::optional<std::string> reference_chunk_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Holds the bits read but not yet written out, and waiting counts them. After each character
  // waiting is 0, 2, 4 or 6, so at most 12 bits are ever held and the shift cannot overflow.
  std::uint32_t bits = 0;
  int waiting = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // Stops before the alphabet lookup, so nothing behind the first '=' can cause a refusal, while
    // a foreign character ahead of it has already returned.
    if (c == '=') break;
    const auto at = alphabet.find(c);
    if (at == std::string::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(at);
    waiting += 6;
    if (waiting >= 8) {
      waiting -= 8;
      // Writes the upper eight of the waiting bits and keeps the rest. After "QU" bits is 16 * 64
      // + 20 = 1044 and waiting is 12, then 4: 1044 >> 4 is 65, 'A', and the mask 15 leaves 4 for
      // the next character.
      out += static_cast<char>(bits >> waiting);
      bits &= (1u << waiting) - 1;
    }
  }
  return out;
}

// The text decoded straight into a buffer of decoded_room bytes, with and without the wide
// vectors (where the processor has none, both take the narrow way); the two must agree.
// Bytes past the room would show as a fault under AddressSanitizer.
std::optional<std::string> decode_both_ways(const std::string& text) {
  std::vector<std::uint8_t> wide(kesta::decoded_room(text.size()));
  std::vector<std::uint8_t> narrow(kesta::decoded_room(text.size()));
  const auto wide_size = kesta::decode_chunk_into(text, wide.data());
  const auto narrow_size = kesta::detail::decode_chunk_into_narrow(text, narrow.data());
  EXPECT_EQ(wide_size, narrow_size);
  // If only one of the two refused the text, the comparison above has already recorded the
  // failure; returning here keeps the empty size from being dereferenced.
  if (!wide_size || !narrow_size) return std::nullopt;
  // Only the bytes reported as decoded are compared, because the room may be larger than the
  // result.
  EXPECT_EQ(std::string(wide.begin(), wide.begin() + *wide_size),
            std::string(narrow.begin(), narrow.begin() + *narrow_size));
  return std::string(wide.begin(), wide.begin() + *wide_size);
}

// The decoder takes 32 or eight characters at a time where it can: blanks, '=' and foreign
// bytes at every position and in every phase of a group must give what the plain rules
// give, in texts where they are frequent and in texts where long runs go without them.
TEST(DecodeChunkBase64, AgreesWithThePlainRulesWhereverBlanksAndStopsFall) {
  // The fixed seed, with plain remainders instead of library distributions, gives the same texts
  // on every run, so a failing text can be reproduced.
  std::mt19937 random(1108);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string others = " \t\n\r=-_*\x80\xff";
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    // Even rounds make texts of up to 69 characters with about one in 12 drawn from the others;
    // odd rounds go up to 299 characters with about one in 90, which leaves long unbroken runs of
    // the alphabet.
    const bool sparse = round % 2 == 1;
    const std::size_t length = random() % (sparse ? 300 : 70);
    const unsigned one_in = sparse ? 90 : 12;
    for (std::size_t i = 0; i < length; ++i) {
      text += random() % one_in == 0 ? others[random() % others.size()] : alphabet[random() % alphabet.size()];
    }
    SCOPED_TRACE(text);
    const auto want = reference_chunk_decode(text);
    const auto got = kesta::decode_chunk_base64(text);
    // This must come before the contents are compared: it ends the test on a mismatch, so want
    // holds a value whenever got does.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      ASSERT_EQ(std::string(got->begin(), got->end()), *want);
    }
    ASSERT_EQ(decode_both_ways(text), want);
  }
}

// Every byte value at every place of a wide run (and of the runs around it) is judged as
// the plain rules judge it: the wide classification of the alphabet is exact.
TEST(DecodeChunkBase64, EveryByteAtEveryPlaceOfAWideRun) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base;
  // 5 and 64 share no factor, so the first 64 characters use the whole alphabet once and the other
  // 32 start it over. The base itself has no blank or stop that would break up a run.
  for (int i = 0; i < 96; ++i) base += alphabet[(i * 5 + 3) % 64];
  for (int byte = 0; byte < 256; ++byte) {
    // Places 0 to 69 span two steps of 32 characters and the start of a third. At least 26
    // characters always follow the changed one, so damage to what comes after it would show too.
    for (std::size_t at = 0; at < 70; ++at) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      ASSERT_EQ(decode_both_ways(text), reference_chunk_decode(text));
    }
  }
}

TEST(ProgressPercent, Table) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  // A total of 0 means unknown and gives -1. Otherwise the percentage is rounded with halves going
  // up: 1 of 8 is 12.5 and gives 13, 1 of 200 is 0.5 and gives 1, 1 of 400 is 0.25 and gives 0.
  // More than the total is held at 100. The two ~0ull cases need arithmetic that does not wrap,
  // since that value times 100 does not fit in 64 bits.
  const std::vector<Case> cases = {
      {0, 0, -1}, {5, 0, -1}, {1, 8, 13},    {1, 200, 1}, {1, 400, 0}, {199, 200, 100}, {15, 10, 100}, {0, 10, 0},
      {1, 40, 3}, {3, 8, 38}, {10, 10, 100}, {1, 3, 33},  {2, 3, 67},  {~0ull, 1, 100}, {1, ~0ull, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kesta::progress_percent(c.received, c.total), c.percent) << c.received << " of " << c.total;
  }
}

TEST(PathText, IllFormedBytesBecomeReplacementCharacters) {
  // The literal is split after \xff because a following 'b' is a hexadecimal digit and would be
  // read as part of the escape. The one bad byte becomes the three bytes of U+FFFD, while the
  // well-formed \xc3\xa9 below stays as it is.
  EXPECT_EQ(kesta::path_text("/tmp/a\xff"
                             "b/x.deb"),
            "/tmp/a\xef\xbf\xbd"
            "b/x.deb");
  EXPECT_EQ(kesta::path_text("/tmp/\xc3\xa9/x.deb"), "/tmp/\xc3\xa9/x.deb");
}

TEST(UpdateFolder, FromTmpdirElseTmp) {
  // The test goes on to change TMPDIR itself; this object's destructor puts the original value
  // back, even after a failed check.
  PrivateTmpdir tmp;
  EXPECT_EQ(kesta::update_folder(), tmp.folder());
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset; otherwise the folder would become a path relative to the
  // working directory.
  EXPECT_EQ(kesta::update_folder(), fs::path("/tmp/kesta-update"));
  ::unsetenv("TMPDIR");
  EXPECT_EQ(kesta::update_folder(), fs::path("/tmp/kesta-update"));
}

TEST(UpdateBegin, NamesStayInTheFolder) {
  struct Case {
    std::string filename;
    std::string answer;  // a file name in the folder, or the error text
    bool ok;
  };
  // The kind is judged on the cleaned name and without regard to case: ".exe" is cleaned to "exe",
  // which has no extension left, and "x.deb.sh" counts by its last one, while "x.Msi" is accepted
  // and keeps its spelling. The extension counts towards the length limit: 124 letters and ".deb"
  // make 128 and pass, 125 make 129 and do not.
  const std::vector<Case> cases = {
      {"../../evil.deb", "evil.deb", true},
      {"/etc/cron.d/evil2.deb", "evil2.deb", true},
      {"..\\..\\Setup.EXE", "Setup.EXE", true},
      {"my app (2).AppImage", "myapp2.AppImage", true},
      {"...x.deb...", "x.deb", true},
      {"x.Msi", "x.Msi", true},
      {"../../tool.sh", "unsupported installer kind", false},
      {".exe", "unsupported installer kind", false},
      {"x.deb.sh", "unsupported installer kind", false},
      {"../", "bad installer name", false},
      {std::string(124, 'n') + ".deb", std::string(124, 'n') + ".deb", true},
      {std::string(125, 'n') + ".deb", "bad installer name", false},
  };
  PrivateTmpdir tmp;
  // One slot serves all cases, so each accepted name must also replace the path left by the one
  // before it.
  UpdateSlot slot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    auto got = kesta::kesta_update_begin(slot, c.filename, 7);
    if (!c.ok) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.answer);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (tmp.folder() / c.answer).string());
    EXPECT_TRUE(fs::is_regular_file(*got));
    EXPECT_EQ(fs::file_size(*got), 0u);
    const UpdateRecord r = record_of(slot);
    EXPECT_EQ(r.path, tmp.folder() / c.answer);
    EXPECT_EQ(r.total, 7u);
    EXPECT_EQ(r.received, 0u);
  }
  // Nothing was made anywhere but in the download folder.
  std::vector<fs::path> outside;
  // The iterator lists only the direct entries of the root, so the download folder must be the
  // single one there, whatever the "../" names asked for.
  for (const auto& entry : fs::directory_iterator(tmp.root())) outside.push_back(entry.path());
  EXPECT_EQ(outside, std::vector<fs::path>{tmp.folder()});
  struct stat info {};
  ASSERT_EQ(::stat(tmp.folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UpdateBegin, RefusalsLeaveTheRecordAndCreateNothing) {
  PrivateTmpdir tmp;
  UpdateSlot slot;
  ASSERT_TRUE(kesta::kesta_update_begin(slot, "first.deb", std::nullopt));
  // A received count other than 0 tells an untouched record from one that was reset.
  slot.with([](UpdateRecord& r) { r.received = 5; });
  // One name of an unsupported kind and two that clean to nothing; the total of 99 must not reach
  // the record either.
  for (const char* bad : {"tool.sh", "dir/", ""}) {
    EXPECT_FALSE(kesta::kesta_update_begin(slot, bad, 99)) << bad;
  }
  const UpdateRecord r = record_of(slot);
  EXPECT_EQ(r.path, tmp.folder() / "first.deb");
  EXPECT_EQ(r.total, 0u);
  EXPECT_EQ(r.received, 5u);
  // Counts the folder's entries: first.deb alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.folder()), fs::directory_iterator()), 1);
}

TEST(UpdateBegin, SecondBeginOfTheSameNameEmptiesTheFileAndResets) {
  PrivateTmpdir tmp;
  UpdateSlot slot;
  auto first = kesta::kesta_update_begin(slot, "same.deb", 3);
  ASSERT_TRUE(first);
  // The file gets content and the record a matching count of 11, so the second begin has something
  // to clear in both places. Its missing total must also replace the earlier 3 with 0.
  write_file(*first, "old content");
  slot.with([](UpdateRecord& r) { r.received = 11; });
  auto second = kesta::kesta_update_begin(slot, "same.deb", std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(fs::file_size(*second), 0u);
  const UpdateRecord r = record_of(slot);
  EXPECT_EQ(r.total, 0u);
  EXPECT_EQ(r.received, 0u);
}

TEST(UpdateBegin, ALinkPlantedUnderTheNameIsReplacedNotFollowed) {
  PrivateTmpdir tmp;
  UpdateSlot slot;
  // This first begin is there to create the download folder, so that a link can be planted inside
  // it.
  ASSERT_TRUE(kesta::kesta_update_begin(slot, "setup.deb", std::nullopt));
  const fs::path victim = tmp.root() / "victim";
  write_file(victim, "keep me");
  fs::remove(tmp.folder() / "planted.deb");
  fs::create_symlink(victim, tmp.folder() / "planted.deb");
  auto got = kesta::kesta_update_begin(slot, "planted.deb", std::nullopt);
  ASSERT_TRUE(got) << got.error();
  // is_symlink looks at the entry itself, whereas file_size would follow a link. Together with the
  // victim's unchanged text this shows that a new file took the link's place.
  EXPECT_FALSE(fs::is_symlink(*got));
  EXPECT_EQ(fs::file_size(*got), 0u);
  EXPECT_EQ(read_file(victim), "keep me");
}

TEST(UpdateBegin, FolderThatIsNotThisUsersPrivateOne) {
  struct Case {
    const char* name;
    // Puts something at the folder's path before begin runs; elsewhere is an existing empty folder
    // for a link to point to.
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> plant;
    bool ok;
    // Read only for accepted cases; the refused ones carry 0 as a filler.
    unsigned mode_after;
  };
  const std::vector<Case> cases = {
      {"link to a folder", [](const fs::path& f, const fs::path& e) { fs::create_symlink(e, f); }, false, 0},
      {"a plain file", [](const fs::path& f, const fs::path&) { write_file(f, "x"); }, false, 0},
      {"another user's folder",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
       },
       false, 0},
      {"own folder open to all",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         // create_directory is subject to the umask, so the wide mode is set explicitly. Begin
         // accepts such a folder because the user owns it, and narrows it to 0700.
         fs::permissions(f, fs::perms(0777));
       },
       true, 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "another user's folder" && ::geteuid() != 0) continue;  // chown needs root
    // A new root for each case keeps what one case planted out of the next.
    PrivateTmpdir tmp;
    const fs::path elsewhere = tmp.root() / "elsewhere";
    fs::create_directory(elsewhere);
    c.plant(tmp.folder(), elsewhere);
    UpdateSlot slot;
    auto got = kesta::kesta_update_begin(slot, "x.deb", std::nullopt);
    // Checked for refused cases as well: a begin that went through the link would leave its file
    // here before reporting anything.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    if (!c.ok) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "unsafe update folder");
      // The slot is new, so a refused begin must leave it without a path.
      EXPECT_FALSE(record_of(slot).path);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    struct stat info {};
    ASSERT_EQ(::stat(tmp.folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode_after);
  }
}

TEST(UpdateBegin, MissingParentsAreMadeAndSystemErrorsPassedOn) {
  PrivateTmpdir tmp;
  UpdateSlot slot;
  ::setenv("TMPDIR", (tmp.root() / "a" / "b").c_str(), 1);
  auto made = kesta::kesta_update_begin(slot, "x.deb", std::nullopt);
  ASSERT_TRUE(made) << made.error();
  // Neither "a" nor "b" existed, so begin had to make the whole chain above its own folder.
  EXPECT_EQ(*made, (tmp.root() / "a" / "b" / "kesta-update" / "x.deb").string());

  // With a plain file as TMPDIR no folder can be made below it, and the system's own text for
  // error 20 must come through unchanged.
  write_file(tmp.root() / "file", "x");
  ::setenv("TMPDIR", (tmp.root() / "file").c_str(), 1);
  auto refused = kesta::kesta_update_begin(slot, "y.deb", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
  // The path of the earlier successful begin survives the refusal, although TMPDIR has changed
  // since.
  EXPECT_EQ(record_of(slot).path, tmp.root() / "a" / "b" / "kesta-update" / "x.deb");
}

TEST(UpdateChunkAndInstall, WithoutABeginNothingIsInProgress) {
  UpdateSlot slot;
  const platform::webview::AppHandle no_app(nullptr);
  auto chunk = kesta::kesta_update_chunk(no_app, slot, "QUJD");
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error(), "no download in progress");
  // Same empty slot, different answer: the text is decoded before the slot is asked for a
  // download, so malformed base64 is reported first.
  auto bad = kesta::kesta_update_chunk(no_app, slot, "QUJD-");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "bad base64");
  auto install = kesta::kesta_update_install(no_app, slot, std::nullopt, "");
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), "no download in progress");
}

TEST(InstallerSignature, KeyKindsAndForgeries) {
  TempFolder work;
  const fs::path file = work.path() / "installer.deb";
  const std::string content = "installer bytes \x01\x02\xff";
  write_file(file, content);
  // Made once, outside the loop. Its kind also names its files, so the keys made below do not
  // overwrite them.
  const KeyPair stranger = make_key(work.path(), "ed25519-stranger");
  for (const std::string kind : {"ed25519", "rsa", "ec"}) {
    SCOPED_TRACE(kind);
    const KeyPair key = make_key(work.path(), kind);
    const std::string public_pem = read_file(key.public_pem);
    // make_key drops openssl's result, so this check and the one on the signature are where a
    // failed tool run stops the test.
    ASSERT_FALSE(public_pem.empty());
    const std::string good = sign(work.path(), key, content);
    ASSERT_FALSE(good.empty());
    std::string flipped = good;
    // Changes the lowest bit of the middle byte and keeps the length, unlike the "cut short" case.
    flipped[flipped.size() / 2] ^= 1;
    const std::string other = sign(work.path(), stranger, content);
    // The right key over the wrong bytes. sign reuses its file names in the folder, which does no
    // harm because each signature is already held in a string.
    const std::string of_other_content = sign(work.path(), key, content + "x");

    struct Case {
      const char* name;
      std::string signature;
      std::string key;
      std::string error;  // empty: verified
    };
    // Each case after the first departs from the good one in a single respect. Faults of the
    // signature, including an empty one, share the "not valid" text, while a missing key and an
    // unusable key have texts of their own. A private key is refused although it belongs to the
    // same pair.
    const std::vector<Case> cases = {
        {"good", good, public_pem, ""},
        {"one bit flipped", flipped, public_pem, "installer signature: not valid"},
        {"another key's", !other.empty() ? other : "x", public_pem, "installer signature: not valid"},
        {"of other content", of_other_content, public_pem, "installer signature: not valid"},
        {"empty", "", public_pem, "installer signature: not valid"},
        {"cut short", good.substr(0, good.size() - 1), public_pem, "installer signature: not valid"},
        {"no key", good, "", "installer signature: this build has no signing key"},
        {"a private key as the key", good, read_file(key.private_pem),
         "installer signature: the build's signing key is unusable"},
        {"garbage key", good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         "installer signature: the build's signing key is unusable"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto got = kesta::verify_installer_signature(file, bytes_of(c.signature), c.key);
      if (c.error.empty()) {
        EXPECT_TRUE(got) << got.error();
      } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
      }
    }
    // The content changed after signing.
    write_file(work.path() / "changed.deb", content + " ");
    // The mirror of "of other content": the signature stays as it was and the file is one blank
    // longer.
    auto changed = kesta::verify_installer_signature(work.path() / "changed.deb", bytes_of(good), public_pem);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "installer signature: not valid");
  }
}

TEST(InstallerSignature, ALinkIsNotFollowed) {
  TempFolder work;
  const KeyPair key = make_key(work.path(), "ed25519");
  write_file(work.path() / "real.deb", "content");
  fs::create_symlink(work.path() / "real.deb", work.path() / "link.deb");
  // The signature is valid for the content behind the link, so the refusal comes from opening the
  // path, with the system's error 40, and not from the check itself.
  auto got = kesta::verify_installer_signature(work.path() / "link.deb", bytes_of(sign(work.path(), key, "content")),
                                               read_file(key.public_pem));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Too many levels of symbolic links (os error 40)");
}

// A folder first on PATH with a recording xdg-open, and the record's lines.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = work_.path() / "bin";
    fs::create_directory(bin_);
    record_ = work_.path() / "record";
    // The mode must include execution, or a search of PATH would pass this file over.
    write_file(bin_ / "xdg-open", recording_script(record_), fs::perms(0755));
    // Kept for TearDown and also as the tail of the new PATH, since the recording script itself
    // needs readlink and date from there.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  // Runs after a failed assertion too, so a test may replace PATH freely.
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // The recorded fields of the first call, once it is there.
  std::vector<std::string> wait_for_call() {
    // The started program runs on its own, so its record is polled: 250 tries 20 ms apart, about
    // five seconds.
    for (int i = 0; i < 250; ++i) {
      const std::string text = read_file(record_);
      // The script writes its line in pieces and the newline last, so text without a final newline
      // is still being written. A missing file reads as empty and is tried again.
      if (!text.empty() && text.back() == '\n') {
        std::vector<std::string> fields;
        std::string field;
        for (char c : text.substr(0, text.size() - 1)) {
          // Moves the finished field into the list and leaves an empty one for the next.
          if (c == '\t') fields.push_back(std::exchange(field, {}));
          else field += c;
        }
        // The last field has no tab behind it and must be added by hand.
        fields.push_back(field);
        return fields;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Callers check for at least three fields before indexing, so a timeout fails there.
    return {};
  }

  TempFolder work_;
  fs::path bin_, record_;
  std::string saved_path_;
};

TEST_F(LaunchTest, EachKindStartsItsWay) {
  struct Case {
    std::string name;
    // An empty list means that the start itself is expected to fail.
    std::vector<std::string> argv;  // after the time and the two standard streams; "@" is the file
    bool runs_itself;
  };
  const std::vector<Case> cases = {
      {"tool.AppImage", {"@"}, true}, {"TOOL.APPIMAGE", {"@"}, true}, {"pkg.deb", {"xdg-open", "@"}, false},
      {"Setup.EXE", {}, false},       {"setup.msi", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise wait_for_call could return the line of the case before.
    fs::remove(record_);
    const fs::path file = work_.path() / c.name;
    // The installer is itself a recording script without execute permission, so the AppImage cases
    // can only run if launch_installer adds it.
    write_file(file, recording_script(record_), fs::perms(0644));
    auto started = kesta::launch_installer(file);
    if (c.argv.empty()) {
      // The file is started itself with /S /UPDATE /R; as a Windows program it is not
      // executable here, and the system says so.
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), "Permission denied (os error 13)");
      continue;
    }
    ASSERT_TRUE(started) << started.error();
    const std::vector<std::string> fields = wait_for_call();
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(fields[1], "/dev/null");
    EXPECT_EQ(fields[2], "/dev/null");
    // Skips the time and the two streams; the rest starts with the script's $0.
    std::vector<std::string> argv(fields.begin() + 3, fields.end());
    std::vector<std::string> expected;
    for (const auto& a : c.argv) expected.push_back(a == "@" ? file.string() : a);
    // For xdg-open, $0 is the full path found through PATH, so only its file name is compared. A
    // file that runs itself must show its full path.
    if (!c.runs_itself) argv[0] = fs::path(argv[0]).filename().string();
    EXPECT_EQ(argv, expected);
    // Execute permission is added only to a file that is run itself; one handed to xdg-open keeps
    // its mode.
    if (c.runs_itself) EXPECT_EQ(fs::status(file).permissions(), fs::perms(0755));
    else EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  }
}

TEST_F(LaunchTest, WindowsKindsGetTheSilentUpdateArguments) {
  for (const char* name : {"Setup.exe", "setup.MSI"}) {
    SCOPED_TRACE(name);
    fs::remove(record_);
    const fs::path file = work_.path() / name;
    // With execute permission the system runs this script whatever its extension says, so the
    // arguments, which the failing starts above cannot show, end up in the record.
    write_file(file, recording_script(record_), fs::perms(0755));  // made runnable here
    ASSERT_TRUE(kesta::launch_installer(file));
    const std::vector<std::string> fields = wait_for_call();
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 3, fields.end()),
              (std::vector<std::string>{file.string(), "/S", "/UPDATE", "/R"}));
  }
}

TEST_F(LaunchTest, NoOpenerOnPathIsTheSystemsError) {
  ::setenv("PATH", work_.path().c_str(), 1);  // no xdg-open there
  // The package exists, so the "No such file" error below can only be about the opener. PATH names
  // the parent of bin_, and a search does not descend into subfolders.
  write_file(work_.path() / "pkg.deb", "x");
  auto started = kesta::launch_installer(work_.path() / "pkg.deb");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

}  // namespace
