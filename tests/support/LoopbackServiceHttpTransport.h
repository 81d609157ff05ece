// The transport as the tests run it against a LoopbackHttpServer: identical in every rule except
// that it also accepts the plain origin "http://127.0.0.1:<port>". Only the test support library
// has it; the application's transport speaks https only.
#pragma once

#include "account/JuceServiceHttpTransport.h"

namespace quillfen::test
{

class LoopbackServiceHttpTransport final : public transport::JuceServiceHttpTransport
{
public:
    LoopbackServiceHttpTransport()
        : JuceServiceHttpTransport (OriginPolicy::httpsOrLoopbackForTests)
    {
    }
};

} // namespace quillfen::test
