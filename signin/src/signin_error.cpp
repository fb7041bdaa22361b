/*
 * Maps the failure of a request to the error an operation reports.
 */
#include "signin/src/signin_error.h"

namespace signin {

SigninError signin_error_from(SigninFailure failure) {
  switch (failure) {
    case SigninFailure::Refused:
      return SigninError::refused();
    case SigninFailure::Unreachable:
      return SigninError::unavailable();
    case SigninFailure::BadReply:
      break;
  }
  // Stands outside the switch so that a value matching no enumerator also returns an error.
  return SigninError::bad_reply();
}

}  // namespace signin
