// The translation unit the bench's precompiled test headers are built for.
#include "test_headers.hpp"
