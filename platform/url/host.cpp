#include "platform/url/url.h"
