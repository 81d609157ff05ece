/*
 * Checks the static product table: ten rows indexed by their sku, of which the first eight are
 * published and have a legacy bundle name, with unique codes that isKnownProduct accepts only on
 * an exact match. It also fixes the fallback names and extensions for plugin format values outside
 * the enum and the defaults of an empty descriptor.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "model/VeskProducts.h"

using namespace quillfen::vesk;

TEST (VeskProductTable, HasTenRowsInIndexOrderWithEightPublished)
{
    const auto rows = allVeskProducts();
    ASSERT_EQ (rows.size(), 10u);
    EXPECT_EQ (veskPublishedProductCount(), 8u);

    std::set<std::string_view> codes;
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = rows[i];
        EXPECT_EQ (static_cast<std::size_t> (row.sku), i);
        // Addresses are compared, so veskProduct must return a reference to the same table row.
        EXPECT_EQ (&veskProduct (row.sku), &row);
        EXPECT_EQ (row.published, i < 8);
        EXPECT_EQ (veskLegacyBundleName (row.sku).empty(), i >= 8);
        for (auto text : { row.code, row.displayName, row.bundleName, row.shortName, row.bundleIdentifier })
            EXPECT_FALSE (text.empty());
        EXPECT_EQ (row.pluginCode.size(), 4u);
        EXPECT_TRUE (row.bundleIdentifier.starts_with ("com.quillfenaudio."));
        for (char c : row.code)
            EXPECT_TRUE ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << row.code;
        EXPECT_TRUE (codes.insert (row.code).second) << "duplicate code " << row.code;
        EXPECT_TRUE (isKnownProduct (row.code));
    }
}

TEST (VeskProductTable, KnownProductComparesWholeCodesByteForByte)
{
    const std::string code (allVeskProducts()[0].code);
    std::string upper = code;
    // Upper-cases the first character so the next checks can show that matching is case-sensitive.
    upper[0] = static_cast<char> (upper[0] - 'a' + 'A');

    EXPECT_FALSE (isKnownProduct (""));
    EXPECT_FALSE (isKnownProduct (upper));
    EXPECT_FALSE (isKnownProduct (code + " "));
    EXPECT_FALSE (isKnownProduct (" " + code));
    EXPECT_FALSE (isKnownProduct (code.substr (0, code.size() - 1)));
    // A code followed by an embedded NUL must not match, so the comparison uses the full length
    // and does not stop at the NUL.
    EXPECT_FALSE (isKnownProduct (std::string (code) + '\0'));
}

TEST (VeskProductTable, FormatNamesFallBackToStandalone)
{
    EXPECT_EQ (veskPluginFormatName (VeskPluginFormat::audioUnit), "Audio Unit");
    EXPECT_EQ (veskPluginFormatName (VeskPluginFormat::vst3), "VST3");
    EXPECT_EQ (veskPluginFormatName (VeskPluginFormat::aax), "AAX");
    EXPECT_EQ (veskPluginFormatName (VeskPluginFormat::standalone), "Standalone");
    // Any value outside the four formats, whether above or below, is named Standalone and gets the
    // .app extension.
    EXPECT_EQ (veskPluginFormatName (static_cast<VeskPluginFormat> (7)), "Standalone");
    EXPECT_EQ (veskPluginFormatName (static_cast<VeskPluginFormat> (-1)), "Standalone");
    EXPECT_EQ (veskPluginFormatExtension (VeskPluginFormat::aax), ".aaxplugin");
    EXPECT_EQ (veskPluginFormatExtension (static_cast<VeskPluginFormat> (9)), ".app");
}

TEST (VeskProductTable, DefaultDescriptorIsEmptyAndPublished)
{
    const VeskProductDescriptor descriptor;
    EXPECT_EQ (static_cast<int> (descriptor.sku), 0);
    for (auto text : { descriptor.code, descriptor.displayName, descriptor.bundleName, descriptor.shortName,
                       descriptor.bundleIdentifier, descriptor.pluginCode })
        EXPECT_TRUE (text.empty());
    // A default descriptor counts as published, unlike table rows 8 and 9.
    EXPECT_TRUE (descriptor.published);
}
