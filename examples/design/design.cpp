// Design elements a program lays out itself: a frameset of three frames
// (a menu beside the content, a status line below it) whose frames show a
// page, a URL and a named element, the navigator users start from, and an
// image resource shown on a form by its name. Design notes are signed when
// they are saved, so the program first makes itself an identity (an
// organisation's certifier and a user's ID file) and names it in the ini.
// Run it with a folio.ini naming a data directory; a second run in the same
// directory uses the identity and the database the first one made.
#include <cstdio>
#include <fstream>
#include <kvapi/kvapi.h>
#include <string>
#include <sys/stat.h>

namespace {

bool Exists(const std::string &path) {
    struct stat seen;
    return stat(path.c_str(), &seen) == 0;
}

// The identity this program signs as: made on its first run, used again on
// the next ones.
void UseIdentity(KVFolioSession &session, const std::string &dir) {
    if (!Exists(dir + "/designer.id")) {
        KVDatetime expires = session.GetCurrentDatetime();
        expires.AdjustDate(0, 0, 1); // a year
        KVRegistrationOptions options;
        options.SetPassword("certifier pass phrase");
        KVCertifier certifier;
        session.CreateCertifier("studio-org.id", options, "Studio", expires, &certifier, "");
        options.SetPassword("designer pass phrase");
        certifier.RegisterUser("designer.id", options, "Designer", "Dana", ""); // CN=Dana Designer/O=Studio
    }
    // The password comes from a file only its owner may read, never from
    // the ini.
    const std::string passwordFile = dir + "/designer.pw";
    std::ofstream(passwordFile) << "designer pass phrase\n";
    if (chmod(passwordFile.c_str(), 0600) != 0)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    session.SetEnvironmentString("KeyFileName", "designer.id");
    session.SetEnvironmentString("KeyFilePasswordFile", "designer.pw");
}

const char *Text(const KVString &text) {
    return static_cast<const char *>(text);
}

// A frameset made anew: "Menu" beside "Content", then "Content" cut in two
// so that "Status" lies below it.
void MakeFrameset(KVDatabase &db) {
    if (db.FramesetExists("Main window"))
        db.DeleteFrameset("Main window");
    KVFrameSplitOptions layout; // two frames side by side
    layout.SetFirstFrameName("Menu");
    layout.SetSecondFrameName("Content");
    layout.SetFirstFrameSize(25); // percent of the window
    KVFrameset frameset;
    db.CreateFrameset("Main window", layout, &frameset);
    frameset.SetWindowTitleFormula(KVFormula("\"Studio: \" + @Name([CN]; @UserName)"));

    KVFrame menu, content, status;
    frameset.GetFrame("Menu", &menu);
    menu.SetNamedElement("Menu page", 0, TIMEDATE{}); // kind 0, in this database
    frameset.GetFrame("Content", &content);
    content.SetURL("/studio/today.html");

    KVFrameSplitOptions below;
    below.SetVertical(0); // one above the other
    below.SetFirstFrameName("Content");
    below.SetSecondFrameName("Status");
    below.SetFirstFrameSize(85);
    content.Split(below, &status);
    status.SetURLFormula(KVFormula("\"/studio/status?user=\" + @Name([CN]; @UserName)"));
    status.SetAllowResizing(0);
    frameset.Save();
}

void ShowFrameset(KVDatabase &db) {
    KVFrameset frameset;
    db.GetFrameset("Main window", &frameset);
    frameset.Open();
    std::printf("frameset %s, %u frames\n", Text(frameset.GetName()), frameset.GetFrameCount());
    for (uint32_t i = 0; i < frameset.GetFrameCount(); ++i) {
        KVFrame frame = frameset[i];
        std::printf("  %-8s", Text(frame.GetFrameName()));
        switch (frame.GetContentType()) {
        case KVFRAMECONTENTTYPE_URL:
            std::printf("URL %s\n", Text(frame.GetURL()));
            break;
        case KVFRAMECONTENTTYPE_URL_FORMULA: {
            KVFormula formula;
            frame.GetURLFormula(&formula);
            std::printf("URL formula %s\n", Text(formula.GetText()));
            break;
        }
        case KVFRAMECONTENTTYPE_NAMED_ELEMENT: {
            KVString name;
            KVNAMEDELEMENT kind = 0;
            TIMEDATE replica{};
            frame.GetNamedElement(&name, &kind, &replica);
            std::printf("element \"%s\" of kind %u\n", Text(name), kind);
            break;
        }
        default:
            std::printf("other content\n");
        }
    }
}

// The navigator users start from: its content is the designer's, the
// program gives it a name, an alias and a comment.
void MakeNavigator(KVDatabase &db) {
    if (!db.NavigatorExists("Overview")) {
        KVNavigator navigator;
        db.CreateNavigator("Overview|Start", &navigator);
        navigator.SetComment("The map users start from");
        navigator.Save();
    }
    KVNavigator navigator;
    db.GetNavigator("Start", &navigator); // by name or alias, not yet open
    navigator.Open();
    std::printf("navigator %s: %s\n", Text(navigator.GetName()), Text(navigator.GetComment()));
}

// A one-pixel GIF made into an image resource and shown on a form.
void MakeImage(KVDatabase &db, const std::string &dir) {
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9',  'a',  1,    0,    1, 0, 0x80, 0,
                                        0,   0,   0,   0,   0xff, 0xff, 0xff, 0x2c, 0, 0, 0,    0,
                                        1,   0,   1,   0,   0,    2,    2,    0x44, 1, 0, 0x3b};
    std::ofstream(dir + "/logo.gif", std::ios::binary).write(reinterpret_cast<const char *>(gif), sizeof gif);
    if (db.ImageExists("Logo"))
        db.DeleteImage("Logo");
    KVImageResource logo;
    db.CreateImage("Logo", (dir + "/logo.gif").c_str(), &logo);
    logo.Save();
    std::printf("image %s, %s\n", Text(logo.GetImageFilename()),
                logo.GetImageFormat() == KVIMAGERESOURCE_GIF ? "GIF" : "not GIF");

    if (db.FormExists("Letter"))
        db.DeleteFormXYZ("Letter");
    KVForm form;
    db.CreateForm("Letter", &form);
    KVRichText body;
    form.GetFormBody(&body);
    KVGraphic picture;
    logo.GetRTImageResource(120, 40, &picture); // names the resource, holds no pixels
    KVRTObject placed;
    body.Append(picture, &placed);
    form.Save();
    std::printf("form Letter shows the logo\n");
}

} // namespace

int main(int argc, char **argv) {
    KVFolioSession session;
    KVSetThrowAllErrorsGlobal(1); // every error arrives as a thrown KVSTATUS
    try {
        session.Init(argc, argv);
        const std::string dir = static_cast<const char *>(session.GetDataDirectory());
        UseIdentity(session, dir);
        KVDatabase db;
        if (Exists(dir + "/studio.vdb"))
            session.GetDatabase("studio.vdb", &db, "");
        else
            session.CreateDatabase("studio.vdb", "", &db);
        db.Open();
        MakeFrameset(db);
        ShowFrameset(db);
        MakeNavigator(db);
        MakeImage(db, dir);
        db.Close();
    } catch (KVSTATUS status) {
        char text[512];
        KVGetErrorMessageText(status, text, sizeof text);
        std::fprintf(stderr, "failed: 0x%X %s\n", status, text);
        return 1;
    }
    session.Term(0);
    return 0;
}
