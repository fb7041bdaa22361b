/*
 * Moves whole files to and from strings, encodes base64, and runs the openssl program to make keys
 * and signatures. Keys and signatures travel between the steps as files in the caller's folder.
 * Child results are discarded, so a failed openssl run shows only as a missing or empty file,
 * which read_file turns into an empty string.
 */
#include "tests/update/support.h"

#include <fstream>
#include <sstream>

namespace update_test {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& content, fs::perms perms) {
  {
    // The inner block closes the stream before the mode is set, so the content is flushed and a
    // script written here can be executed at once; Linux refuses to run a file still open for
    // writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  fs::permissions(path, perms);
}

std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned char casts, bytes above 127 would be sign-extended and spoil the upper
    // bits.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One byte left: "A" is 0x41, v is 0x410000, both indexes are 16, giving "QQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

KeyPair make_key(const fs::path& folder, const std::string& kind) {
  KeyPair pair{kind, folder / (kind + ".key.pem"), folder / (kind + ".pub.pem")};
  std::vector<std::string> generate = {UPDATE_OPENSSL, "genpkey", "-quiet", "-out", pair.private_pem.string()};
  if (kind == "ed25519") {
    generate.insert(generate.end(), {"-algorithm", "ED25519"});
  } else if (kind == "rsa") {
    generate.insert(generate.end(), {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  } else {
    generate.insert(generate.end(), {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
  }
  (void)run_to_end(generate);
  (void)run_to_end(
      {UPDATE_OPENSSL, "pkey", "-in", pair.private_pem.string(), "-pubout", "-out", pair.public_pem.string()});
  return pair;
}

std::string sign(const fs::path& folder, const KeyPair& key, const std::string& content) {
  const fs::path input = folder / "to-sign";
  const fs::path output = folder / "signature";
  write_file(input, content);
  // A stale signature must not be returned as this call's result if openssl fails.
  fs::remove(output);
  if (key.kind == "ed25519") {
    (void)run_to_end({UPDATE_OPENSSL, "pkeyutl", "-sign", "-rawin", "-inkey", key.private_pem.string(), "-in",
                      input.string(), "-out", output.string()});
  } else {
    (void)run_to_end({UPDATE_OPENSSL, "dgst", "-sha256", "-sign", key.private_pem.string(), "-out", output.string(),
                      input.string()});
  }
  return read_file(output);
}

std::string recording_script(const fs::path& record) {
  // $$ names the script's own shell; inside $(...) readlink's own output is a pipe. Both links are
  // read before the braces redirect output to the record.
  return "#!/bin/sh\n"
         "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
         "{ printf '%s\\t%s\\t%s' \"$(date +%s%3N)\" \"$in\" \"$out\"\n"
         "  for a in \"$0\" \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> '" +
         record.string() + "'\n";
}

}  // namespace update_test
