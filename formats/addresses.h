// Addresses in texts that are shown to a person (status lines, event lines, logs).
#pragma once

#include <string>

namespace zen {

// Returns text with the password of every address of the form scheme://user:password@host
// replaced by "***"; everything else is kept byte for byte. An address is any scheme (letters,
// digits, '+', '-', '.', starting with a letter) followed by "://"; its login part ends at the
// last '@' before the first '/', '?', '#', blank or control character, and the password is
// what follows the first ':' of the login part (an empty one is masked too, so that the shown
// text does not tell an empty password from another). A login without ':' is a user name only
// and stays. Use it on the shown copy only: the real address goes to the transfer.
std::string MaskAddressPasswords(const std::string& text);

}  // namespace zen
