#include "account/VeskCredentialStore.h"

#include <openssl/crypto.h>

namespace quillfen::vesk
{

void clearVeskSecret (std::string& secret)
{
    // OPENSSL_cleanse is written so that the compiler cannot drop the stores.
    if (! secret.empty())
        OPENSSL_cleanse (secret.data(), secret.size());
    secret.clear();
}

} // namespace quillfen::vesk
