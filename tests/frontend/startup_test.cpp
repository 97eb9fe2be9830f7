// Start-up, the main window and its widgets, and how handlers fail.
#include <tcl.h>

#include "windowfixture.h"

namespace {

std::vector<std::string> dpilog;
bool dpiloads = true;

const platform::dpicalls& loggingdpi() {
    // Static, so that the returned reference stays valid after the call.
    static const platform::dpicalls calls{
        [] {
            dpilog.push_back("load");
            return dpiloads;
        },
        [](std::int32_t* awareness) {
            dpilog.push_back("get");
            *awareness = 1;
            return std::int32_t{-7};  // an error status: must not stop start-up
        },
        [](std::int32_t value) {
            dpilog.push_back("set " + std::to_string(value));
            return std::int32_t{-8};
        },
        [] {
            dpilog.push_back("aware");
            return std::int32_t{0};
        },
    };
    return calls;
}

}  // namespace

// Only load appears in the log: a failed load must end start-up before the other DPI calls and
// leave no interpreter behind.
TEST(Startup, FailingDpiLoadEndsWithStatusOneAndNoWindow) {
    dpilog.clear();
    dpiloads = false;
    stderrcapture err;
    EXPECT_EQ(gui::run(loggingdpi()), 1);
    EXPECT_EQ(tk::interp(), nullptr);
    EXPECT_EQ(dpilog, std::vector<std::string>{"load"});
    EXPECT_NE(err.text().find("start-up failed"), std::string::npos);
    // Put back for whichever test runs next, as the flag is shared.
    dpiloads = true;
}

TEST(Startup, DpiErrorsAreStoredAndIgnoredAndClosingGivesStatusZero) {
    dpilog.clear();
    dpiloads = true;
    // Closes the window from the event loop, as the window manager's close
    // button would; timers belong to the thread, not to an interpreter.
    Tcl_FindExecutable(nullptr);
    // Set up before run, which returns only when the window is gone. The checks run 300 ms later
    // inside run's own event loop, where the window and the globals can be inspected while alive.
    Tcl_CreateTimerHandler(
        300,
        [](ClientData) {
            EXPECT_EQ(tk::call({"wm", "title", "."}), "Slabwright");
            EXPECT_EQ(tk::call({"winfo", "ismapped", "."}), "1");
            // The value that the get call wrote, kept although that call returned an error.
            EXPECT_EQ(gui::awareness, 1);
            EXPECT_EQ(gui::errorCode, -8);  // the second call's status replaces the first's
            // What the last call returned, here 0.
            EXPECT_EQ(gui::success, 0);
            // Destroying the root window is what lets run return.
            tk::call({"destroy", "."});
        },
        nullptr);
    EXPECT_EQ(gui::run(loggingdpi()), 0);
    EXPECT_EQ(dpilog, (std::vector<std::string>{"load", "get", "set 2", "aware"}));
    EXPECT_EQ(tk::interp(), nullptr);
}

TEST_F(Window, StartsWithTheWindowAndWidgetsInPlace) {
    EXPECT_EQ(tcl("wm title ."), "Slabwright");
    EXPECT_EQ(tcl("winfo width ."), "1024");
    EXPECT_EQ(tcl("winfo height ."), "800");
    EXPECT_EQ(gui::imgphotoicon, "imgphotoicon");
    EXPECT_EQ(tcl("image width imgphotoicon"), std::to_string(gui::imgicon.width));
    EXPECT_EQ(tcl("image height imgphotoicon"), std::to_string(gui::imgicon.height));
    // Tk cannot be asked for a window's icon; the window manager's property
    // holds it, width and height first (all xprop is asked to read).
    EXPECT_EQ(tcl("lindex [split [exec xprop -len 8 -name Slabwright _NET_WM_ICON] \\n] 0"),
              "_NET_WM_ICON(CARDINAL) = \tIcon (" + std::to_string(gui::imgicon.width) + " x " +
                  std::to_string(gui::imgicon.height) + "):");

    // Creation order is stacking order: the label frame lies behind the
    // widgets drawn inside it.
    EXPECT_EQ(tcl("winfo children ."),
              ".txtbox1 .btnfile1 .btnreload1 .labelframe .labelframe1 .btnrun .lbl1 .txtbox1w1 .lbl11 "
              ".lbld1 .txtboxd1 .lbld2 .txtboxd2 .ckrm");

    struct kase {
        const std::string* widget;
        const char* cls;
        int x, y;
        std::vector<std::pair<const char*, const char*>> options;
    };
    // The -command options are empty because the handlers are bound to the mouse press instead;
    // see the binding test below.
    const std::vector<kase> table{
        {&gui::txtbox1, "Entry", 30, 25, {{"-width", "44"}, {"-bd", "2"}, {"-relief", "sunken"}}},
        {&gui::btnfile1, "Button", 770, 20, {{"-text", "..."}, {"-width", "4"}, {"-command", ""}}},
        {&gui::btnreload1, "Button", 880, 20, {{"-text", "reload"}, {"-width", "7"}, {"-command", ""}}},
        {&gui::labelframe, "Labelframe", 30, 105,
         {{"-text", ""}, {"-labelanchor", "n"}, {"-width", "760"}, {"-height", "90"}}},
        {&gui::labelframe1, "Labelframe", 100, 300,
         {{"-text", ""}, {"-labelanchor", "n"}, {"-width", "800"}, {"-height", "400"}}},
        {&gui::btnrun, "Button", 540, 110, {{"-text", "convert vox file"}, {"-command", ""}}},
        {&gui::lbl1, "Label", 50, 220, {{"-text", "width1"}, {"-justify", "right"}, {"-width", "10"}}},
        {&gui::txtbox1w1, "Entry", 220, 220, {{"-width", "6"}, {"-bd", "2"}, {"-relief", "sunken"}}},
        {&gui::lbl11, "Label", 340, 220, {{"-text", "[Enter]"}, {"-justify", "left"}}},
        {&gui::lbld1, "Label", 50, 120, {{"-text", "d1"}, {"-justify", "right"}}},
        {&gui::txtboxd1, "Entry", 100, 120, {{"-width", "4"}, {"-bd", "2"}, {"-relief", "sunken"}}},
        {&gui::lbld2, "Label", 180, 120, {{"-text", "d2"}, {"-justify", "right"}}},
        {&gui::txtboxd2, "Entry", 230, 120, {{"-width", "4"}, {"-bd", "2"}, {"-relief", "sunken"}}},
        {&gui::ckrm, "Checkbutton", 330, 120, {{"-variable", "blnhide"}, {"-text", "remove hide"}}},
    };
    for (const kase& k : table) {
        const std::string& w = *k.widget;
        EXPECT_EQ(tk::call({"winfo", "class", w}), k.cls) << w;
        // place info gives what was asked for: empty -width and -height mean that place sets no
        // size and the widget's own options decide. The winfo checks then compare where Tk really
        // put it.
        EXPECT_EQ(tk::call({"place", "info", w}),
                  "-in . -x " + std::to_string(k.x) + " -relx 0 -y " + std::to_string(k.y) +
                      " -rely 0 -width {} -relwidth {} -height {} -relheight {} -anchor nw -bordermode inside")
            << w;
        EXPECT_EQ(tk::call({"winfo", "x", w}), std::to_string(k.x)) << w;
        EXPECT_EQ(tk::call({"winfo", "y", w}), std::to_string(k.y)) << w;
        for (auto [option, value] : k.options) EXPECT_EQ(tk::call({w, "cget", option}), value) << w << option;
    }

    EXPECT_EQ(get(gui::txtbox1), "");
    EXPECT_EQ(get(gui::txtbox1w1), "");
    EXPECT_EQ(get(gui::txtboxd1), "3");
    EXPECT_EQ(get(gui::txtboxd2), "3");
    EXPECT_EQ(tcl("set blnhide"), "0");
    EXPECT_EQ(tcl("winfo exists .canvas1"), "0");
    EXPECT_EQ(tcl("winfo width .labelframe1"), "800");
    EXPECT_EQ(tcl("winfo height .labelframe1"), "400");
    // With propagation off, a frame keeps its size whatever is packed into it.
    EXPECT_EQ(tcl("pack propagate .labelframe"), "0");
    EXPECT_EQ(tcl("pack propagate .labelframe1"), "0");
    // These are globals, so when tests share a process this also shows that no earlier window left
    // its state behind.
    EXPECT_TRUE(gui::fname1.empty() && gui::dir1.empty() && gui::canvas1.empty() && gui::imgphoto1.empty());
}

// Tk runs a widget's bindings in bindtags order. With the widget's own name first, its handler
// comes before the class binding, which is why setwidth1 sees the entry as it was before the key.
TEST_F(Window, HandlersAreBoundBeforeTheClassBindings) {
    struct kase {
        const std::string* widget;
        const char* event;
        const char* script;
    };
    for (kase k : {kase{&gui::txtbox1, "<<Drop>>", "drop1 %D"}, {&gui::btnfile1, "<Button-1>", "filedlg1"},
                   {&gui::btnreload1, "<Button-1>", "reloadfunc1"}, {&gui::labelframe1, "<<Drop>>", "drop1 %D"},
                   {&gui::btnrun, "<Button-1>", "convertvox"}, {&gui::txtbox1w1, "<KeyPress>", "setwidth1"}}) {
        EXPECT_EQ(tk::call({"bind", *k.widget, k.event}), k.script) << *k.widget;
        EXPECT_EQ(tk::call({"lindex", tk::call({"bindtags", *k.widget}), 0}), *k.widget);
    }
    for (const std::string* w : {&gui::txtbox1, &gui::labelframe1})
        EXPECT_EQ(tk::call({"bind", *w, "<<DropTargetTypes>>"}), "text/uri-list") << *w;
    // A widget that was not made a drop target has no such binding.
    EXPECT_EQ(tk::call({"bind", gui::btnrun, "<<DropTargetTypes>>"}), "");
}

TEST_F(Window, ButtonsAreDrawnReleasedOnceTheirHandlerIsDone) {
    // The press's release never comes here, as when a modal box takes it.
    chosen("");
    answers("cancel");
    const std::string pic = picture(dir / "robot.png", 4, 2);
    // The copy occupies the output path, so that convertvox has to ask before overwriting.
    tk::call({"file", "copy", pic, (dir / "robot.vox").string()});
    tk::call({gui::txtbox1, "insert", 0, pic});
    for (const std::string* w : {&gui::btnfile1, &gui::btnreload1, &gui::btnrun}) {
        // Tk's Button class sinks the button on a press and raises it on the release, which press
        // never sends. Unless the handler's side sees to it, the relief would stay sunken.
        press(*w);
        EXPECT_EQ(tk::call({*w, "cget", "-relief"}), "raised") << *w;
    }
    // From btnfile1, whose dialog returned the empty path.
    EXPECT_EQ(tcl("llength $::test::dialogs"), "1");
    EXPECT_EQ(boxcount(), 1);  // the overwrite question, cancelled
}

TEST_F(Window, SpaceTogglesRemoveHideButPressesNoButton) {
    chosen("");
    // Key events go to the window with the focus, so the focus must be in place first.
    tcl("focus -force .ckrm; update");
    tcl("event generate .ckrm <KeyPress> -keysym space; update");
    EXPECT_EQ(tcl("set blnhide"), "1");
    tcl("focus -force .btnfile1; update");
    // A space on a focused button invokes its -command, which is empty; the handler is bound to
    // the mouse alone.
    tcl("event generate .btnfile1 <KeyPress> -keysym space; update");
    EXPECT_EQ(tcl("llength $::test::dialogs"), "0");
    // The same button does open its dialog on a press, so the zero above is not due to a dead
    // handler.
    press(gui::btnfile1);
    EXPECT_EQ(tcl("llength $::test::dialogs"), "1");
}

TEST_F(Window, FailingHandlerWritesOneLineAndTheWindowGoesOn) {
    gui::settext(gui::txtbox1, (dir / "missing.png").string());
    std::string lines;
    {
        stderrcapture err;
        press(gui::btnreload1);
        lines = err.text();
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    // The line names the handler that failed, after the program's prefix.
    EXPECT_EQ(lines.rfind("slabwright: reloadfunc1: ", 0), 0u) << lines;
    EXPECT_EQ(boxcount(), 0);
    EXPECT_EQ(tcl("winfo exists .canvas1"), "0");

    // The same window must still work after the failure: a good picture gets its canvas, and
    // width1 is filled in without having been typed.
    gui::settext(gui::txtbox1, picture(dir / "ok.png", 20, 10));
    press(gui::btnreload1);
    EXPECT_EQ(tcl("winfo exists .canvas1"), "1");
    EXPECT_EQ(get(gui::txtbox1w1), "10");
}
