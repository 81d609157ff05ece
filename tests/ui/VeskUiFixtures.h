// Sample content shared by the view tests and the gallery: a catalogue with units and promotions,
// product rows for it, customer inboxes, and a sign-up form at the owner's size that records what it
// hands over.
#pragma once

#include "VeskUiTestSupport.h"

#include "account/VeskAccountSession.h"
#include "model/VeskCatalog.h"
#include "model/VeskViewModel.h"
#include "ui/VeskSignupForm.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillfen::vesk::test
{

//==============================================================================
// Catalogue

inline VeskCatalogOffer offer (const std::string& sku, const char* kind, int cents, bool available)
{
    // The offer id is the sku and kind joined by a hyphen, for example "abc" and "monthly" give
    // "abc-monthly".
    return { sku + "-" + kind, cents, available };
}

// Code and name come from veskProduct, and page and image are derived from the code. Every unit
// gets the same three formats, 499 cents monthly and 14900 cents lifetime. offersAvailable only
// marks both offers unavailable and leaves onSale as given.
inline VeskCatalogUnit unit (VeskSku sku, std::vector<std::string> categories, bool onSale, bool offersAvailable = true)
{
    const auto& product = veskProduct (sku);
    VeskCatalogUnit u;
    u.sku = std::string (product.code);
    u.name = std::string (product.displayName);
    u.page = u.sku;
    // A code "abc" gives "/assets/vesk/plate-abc.jpg".
    u.image = "/assets/vesk/plate-" + u.sku + ".jpg";
    u.categories = std::move (categories);
    u.formats = { "AU", "VST3", "AAX" };
    u.onSale = onSale;
    u.monthly = offer (u.sku, "monthly", 499, offersAvailable);
    u.lifetime = offer (u.sku, "lifetime", 14900, offersAvailable);
    return u;
}

/** Four units: two on sale with prices, one coming soon, one on sale whose offers are unavailable. */
inline VeskCatalog sampleCatalog()
{
    VeskCatalog catalog;
    catalog.available = true;
    catalog.instrumentsComingSoon = true;
    catalog.message = "Product availability and offers from Quillfen Audio.";
    catalog.categories = { { "compressor", "Compressors", false },
                           { "eq", "Equalisers", false },
                           { "vocal", "Vocal", false },
                           { "reverb", "Reverbs", true } };
    // Halden is the one unit not on sale, and Cinder's offers are unavailable. "mixing" and
    // "saturation" are not in the category list, so views also meet unit categories that the list
    // lacks.
    catalog.units = { unit (VeskSku::marrowComp, { "compressor", "mixing" }, true),
                      unit (VeskSku::lumenEq, { "eq", "mixing" }, true),
                      unit (VeskSku::haldenVerb, { "reverb" }, false),
                      unit (VeskSku::cinderDrive, { "saturation" }, true, false) };
    return catalog;
}

// stateLine defaults to empty, which is what Marrow's installed row uses.
inline VeskProductRow row (VeskSku sku, bool installed, std::string stateLine = {})
{
    VeskProductRow r;
    r.product = veskProduct (sku);
    r.installed = installed;
    r.stateLine = std::move (stateLine);
    return r;
}

/** Marrow installed; Lumen and Halden not; Cinder has no row. */
inline std::vector<VeskProductRow> sampleRows()
{
    // Cinder is in the catalogue but has no row here, so a view gets a unit that has no matching
    // product row.
    return { row (VeskSku::marrowComp, true), row (VeskSku::lumenEq, false, "Not installed"),
             row (VeskSku::haldenVerb, false, "Not installed") };
}

//==============================================================================
// Promotions

inline VeskCatalogPromo promo (const std::string& id, const std::string& page = "plugins",
                               const std::string& image = "/assets/vesk/quillfen-sorrel-studio.jpg")
{
    // Title and text are derived from the id, for example "p1" gives "Title p1" and "Text p1".
    // Kind, call to action and focus are the same for every promo.
    VeskCatalogPromo p;
    p.id = id;
    p.kind = "NEW RELEASE";
    p.title = "Title " + id;
    p.text = "Text " + id;
    p.cta = "Learn more";
    p.image = image;
    p.focus = "center";
    p.page = page;
    return p;
}

// Only availability, the message and the promos are set, with no units or categories. One promo is
// made per id, in order, and a repeated id gives a repeated promo.
inline VeskCatalog catalogWith (const std::vector<std::string>& ids)
{
    VeskCatalog catalog;
    catalog.available = true;
    catalog.message = "Product availability and offers from Quillfen Audio.";
    for (const auto& id : ids)
        catalog.promos.push_back (promo (id));
    return catalog;
}

//==============================================================================
// Inbox

inline VeskCustomerMessage message (std::string sender, std::string subject, std::string body, bool read,
                                    std::string createdAt = {})
{
    // The id is built from the subject before the subject is moved below, so two messages with the
    // same subject share an id.
    VeskCustomerMessage m;
    m.id = "m-" + subject;
    m.sender = std::move (sender);
    m.subject = std::move (subject);
    m.body = std::move (body);
    m.read = read;
    m.createdAt = std::move (createdAt);
    return m;
}

// The unread count is taken as given, not counted from the messages, so a test can pass a count
// that does not match them.
inline VeskCustomerInbox inboxOf (std::vector<VeskCustomerMessage> messages, int unread)
{
    VeskCustomerInbox inbox;
    inbox.ok = true;
    inbox.unreadCount = unread;
    inbox.messages = std::move (messages);
    return inbox;
}

// Only the error is set. ok and the messages keep VeskCustomerInbox's defaults.
inline VeskCustomerInbox failedInbox (std::string error)
{
    VeskCustomerInbox inbox;
    inbox.error = std::move (error);
    return inbox;
}

/** One unread and one read message, as the service sends them. */
inline VeskCustomerInbox twoMessages()
{
    // The count 1 matches the one unread message. The read message has no creation time.
    return inboxOf ({ message ("Billing", "Your invoice", "Paid in full.", false, "2025-03-04T10:00:00Z"),
                      message ("Support", "Re: crash on load", "Fixed in 2.1.", true) },
                    1);
}

//==============================================================================
// Sign-up form

/** The website origin the form's policy links are built on. */
inline constexpr const char* kSignupOrigin = "https://accounts.quillfen-audio.example";

// One recorded call of the form's onSubmit.
struct Submission
{
    juce::String email;
    juce::String password;
    bool resend = false;
};

struct SignupFormFixture
{
    SignupFormFixture()
    {
        form.setBounds (0, 0, 520, 478);
        // The callback captures this, so each submission lands in this fixture's own list.
        form.onSubmit = [this] (juce::String email, juce::String password, bool resend) {
            submissions.push_back ({ email, password, resend });
        };
    }

    // The terms box changes without notification, so no listener or click handler runs while the
    // fields are filled.
    void fill (const juce::String& email, const juce::String& password, const juce::String& confirm, bool terms)
    {
        form.email.setText (email);
        form.password.setText (password);
        form.confirm.setText (confirm);
        form.terms.setToggleState (terms, juce::dontSendNotification);
    }

    // triggerClick delivers the click through the message queue, so submissions are only recorded
    // once pumpMessages has run it.
    static void press (juce::Button& button)
    {
        button.triggerClick();
        test::pumpMessages();
    }

    /** Each child by its member name. */
    std::map<std::string, juce::Component*> children()
    {
        return { { "title", &form.title },        { "emailLabel", &form.emailLabel },
                 { "email", &form.email },        { "passwordLabel", &form.passwordLabel },
                 { "password", &form.password },  { "confirmLabel", &form.confirmLabel },
                 { "confirm", &form.confirm },    { "terms", &form.terms },
                 { "create", &form.create },      { "resend", &form.resend },
                 { "back", &form.back },          { "verified", &form.verified },
                 { "status", &form.status },      { "privacyLink", &form.privacyLink },
                 { "termsLink", &form.termsLink } };
    }

    // Returns the member names of the children that pass the test, ordered by name because they go
    // into a std::set.
    std::set<std::string> childrenWhere (const std::function<bool (juce::Component&)>& test)
    {
        std::set<std::string> names;
        for (const auto& [name, child] : children())
            if (test (*child))
                names.insert (name);
        return names;
    }

    // The form builds its policy links on this origin.
    VeskSignupForm form{ kSignupOrigin };
    std::vector<Submission> submissions;
};

} // namespace quillfen::vesk::test
