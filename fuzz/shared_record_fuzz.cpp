// The shared record as the secret store hands it over: any text is refused or gives a
// record that passes every check, and writing that record and reading it back gives the
// same record.
#include "fuzz/fuzz_support.h"
#include "signin/src/shared_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const auto record = signin::parse_shared_record(text);
  if (!record) return 0;
  fuzz::check(record->v == 1, "a record is of version 1", text);
  fuzz::check(signin::valid_user_id(record->user_id), "a record's user id is valid", text);
  fuzz::check(signin::valid_refresh_token(record->refresh_token), "a record's refresh token is valid", text);
  const std::string written = signin::shared_record_json(*record);
  fuzz::check(!written.empty(), "a record read can be written", text);
  const auto again = signin::parse_shared_record(written);
  fuzz::check(again.has_value(), "a written record reads back", written);
  fuzz::check(again->v == record->v && again->user_id == record->user_id &&
                  again->refresh_token == record->refresh_token && again->updated_at == record->updated_at,
              "a written record reads back as the same record", written);
  return 0;
}
