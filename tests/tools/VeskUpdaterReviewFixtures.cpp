// Writes the updater review's fixtures file: one release approval signed at run time with the
// tests' signer (its key comes from a fixed seed, so nothing secret is ever stored), and the
// signer's public key. Every field can be set from the command line so tests can make bad files.
//
//   vesk_updater_review_fixtures --out FILE [--sku CODE | --product-row N] [--kid ID] [--version V] [--size-bytes N]
//                                [--key-hex TEXT] [--vectors normal|missing|empty]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "model/VeskProducts.h"
#include "support/ReleaseSigning.h"

namespace
{
using namespace quillfen;

std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

int usage()
{
    std::fputs (
        "usage: vesk_updater_review_fixtures --out FILE [--sku CODE | --product-row N] [--kid ID] [--version V] "
        "[--size-bytes N] [--key-hex TEXT] [--vectors normal|missing|empty]\n",
        stderr);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    std::map<std::string, std::string> options{
        { "--sku", std::string (vesk::allVeskProducts().front().code) },
        { "--kid", "release-test-only" },
        { "--version", "1.4.2" },
        { "--size-bytes", "4096" },
        { "--vectors", "normal" },
    };
    for (int i = 1; i < argc; i += 2)
    {
        const std::string name = argv[i];
        if (i + 1 >= argc || name.rfind ("--", 0) != 0)
            return usage();
        options[name] = argv[i + 1];
    }
    if (options.count ("--out") == 0 || options.size() > 8)
        return usage();
    if (options.count ("--product-row") != 0)
    {
        const auto products = vesk::allVeskProducts();
        const auto row = std::strtoul (options["--product-row"].c_str(), nullptr, 10);
        if (row >= products.size())
            return usage();
        options["--sku"] = std::string (products[row].code);
    }

    const testing::TestReleaseSigner signer{ 0x5e };
    const auto sku = options["--sku"];
    const auto version = options["--version"];
    auto payload = testing::ReleasePayload::valid (options["--kid"], sku, 1,
                                                   std::strtoull (options["--size-bytes"].c_str(), nullptr, 10),
                                                   testing::sha256Hex ("updater review fixture release"));
    payload.setString ("version", version)
        .setString ("storageKey", "releases/" + sku + "/" + version + "/" + sku + "-" + version + ".pkg");
    const auto keyHex = options.count ("--key-hex") != 0 ? options["--key-hex"] : signer.publicKeyHex();

    std::string vectors;
    if (options["--vectors"] == "normal")
        vectors = "\"vectors\":[{\"token\":" + quoted (signer.token (payload.text())) + "}],";
    else if (options["--vectors"] == "empty")
        vectors = "\"vectors\":[],";
    else if (options["--vectors"] != "missing")
        return usage();

    std::ofstream out (options["--out"], std::ios::binary | std::ios::trunc);
    out << "{" << vectors << "\"keyHex\":" << quoted (keyHex) << "}\n";
    out.close();
    if (! out)
    {
        std::fprintf (stderr, "vesk_updater_review_fixtures: cannot write %s\n", options["--out"].c_str());
        return 1;
    }
    return 0;
}
