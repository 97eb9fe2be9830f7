// "convert vox file": reading the boxes, the output path and the overwrite
// question, the call of the conversion and its messages.
#include <fstream>

#include "windowfixture.h"

namespace fs = std::filesystem;

TEST_F(Window, ConvertPassesTheBoxesAndSaysDone) {
    std::string pic = picture(dir / "robot.png", 8, 4);
    struct kase {
        const char *w1, *d1, *d2;
        bool hide;
        std::int64_t w1v, d1v, d2v;
    };
    // An empty box stands for a default: 0 for the width and 3 for each depth. Signed numbers are
    // accepted and negative ones reach the conversion unchanged, and 255 is the largest width let
    // through.
    for (kase k : {kase{"", "", "", false, 0, 3, 3}, {"4", "3", "3", true, 4, 3, 3}, {"255", "1", "0", false, 255, 1, 0},
                   {"-5", "-2", "+7", true, -5, -2, 7}}) {
        conversions.clear();
        // The pass before has left its output here; without the removal the overwrite question
        // would appear and upset the count of boxes.
        fs::remove(dir / "robot.vox");
        gui::settext(gui::txtbox1, pic);
        gui::settext(gui::txtbox1w1, k.w1);
        gui::settext(gui::txtboxd1, k.d1);
        gui::settext(gui::txtboxd2, k.d2);
        tk::call({"set", "blnhide", k.hide ? 1 : 0});
        // The boxes add up over the passes, so each pass looks at the one after those already
        // shown.
        int before = boxcount();
        press(gui::btnrun);
        // An assertion and not an expectation, because the next line reads element 0.
        ASSERT_EQ(conversions.size(), 1u) << k.w1;
        const conversioncall& c = conversions[0];
        EXPECT_EQ(c.picpath, pic);
        EXPECT_EQ(c.voxpath, (dir / "robot.vox").string());
        EXPECT_EQ(c.w1, k.w1v);
        EXPECT_EQ(c.d1, k.d1v);
        EXPECT_EQ(c.d2, k.d2v);
        EXPECT_EQ(c.removehide, k.hide);
        ASSERT_EQ(boxcount(), before + 1);
        EXPECT_EQ(box(before, "-title"), "convert");
        EXPECT_EQ(box(before, "-message"), "done " + (dir / "robot.vox").string());
        // Icon and type are joined without a space: info and ok make infook.
        EXPECT_EQ(box(before, "-icon") + box(before, "-type"), "infook");
        // The boxes keep their text.
        EXPECT_EQ(get(gui::txtbox1w1), k.w1);
        EXPECT_EQ(get(gui::txtboxd1), k.d1);
    }
}

TEST_F(Window, WidthAbove255IsRefusedBeforeAnythingElse) {
    gui::settext(gui::txtbox1, picture(dir / "robot.png", 8, 4));
    // 256 is the first width refused. The second number is beyond a signed 64-bit integer and
    // still has to count as too wide, not as text that is no number.
    for (const char* w1 : {"256", "12345678901234567890"}) {
        gui::settext(gui::txtbox1w1, w1);
        // If the depth were read before the width is checked, this text would end the run without
        // any box and the count below would fail.
        gui::settext(gui::txtboxd1, "abc");  // never read
        int before = boxcount();
        press(gui::btnrun);
        ASSERT_EQ(boxcount(), before + 1) << w1;
        EXPECT_EQ(box(before, "-title"), "error");
        EXPECT_EQ(box(before, "-message"), "image front width over. >255");
    }
    EXPECT_TRUE(conversions.empty());
}

TEST_F(Window, TextThatIsNoIntegerEndsSilently) {
    gui::settext(gui::txtbox1, picture(dir / "robot.png", 8, 4));
    struct kase {
        const char *w1, *d1, *d2;
    };
    // A blank is not the same as an empty box: it has no default and fails. A number below the
    // 64-bit range in the width box ends silently too, while one above it is reported as too wide.
    for (kase k : {kase{"abc", "3", "3"}, {" ", "3", "3"}, {"-99999999999999999999", "3", "3"}, {"4", " ", "3"},
                   {"4", "3", "2.5"}, {"4", "99999999999999999999", "3"}}) {
        gui::settext(gui::txtbox1w1, k.w1);
        gui::settext(gui::txtboxd1, k.d1);
        gui::settext(gui::txtboxd2, k.d2);
        stderrcapture err;
        press(gui::btnrun);
        // rfind with position 0 finds the text at the very start or not at all, so the error
        // output has to begin with this prefix.
        EXPECT_EQ(err.text().rfind("slabwright: convertvox: ", 0), 0u) << k.w1 << k.d1 << k.d2;
    }
    // Checked once after the loop: none of the six cases may have shown a box.
    EXPECT_EQ(boxcount(), 0);
    EXPECT_TRUE(conversions.empty());
    EXPECT_FALSE(fs::exists(dir / "robot.vox"));
}

TEST_F(Window, OverwriteQuestionWalksTheNumberedNames) {
    std::string pic = picture(dir / "robot.png", 8, 4);
    gui::settext(gui::txtbox1, pic);
    // robot.vox, robot_1.vox and robot_2.vox are all taken, so robot_3.vox is the first free name.
    fs::create_directory(dir / "robot.vox");  // a folder counts as taken
    std::ofstream(dir / "robot_1.vox") << "x";
    std::ofstream(dir / "robot_2.vox") << "x";
    const std::string d = dir.string();

    struct kase {
        const char* answers;
        std::vector<std::string> asked;  // the paths asked about
        std::string converted;           // empty: no conversion
    };
    // In this order: the last one makes robot_3.vox.
    for (const kase& k : {
             // Yes converts to the name asked about, no goes on to the next number, and cancel
             // ends the run. A free name is used without a question, so three times no leads to
             // robot_3.vox. Were that case run earlier, the file it makes would add a question to
             // later walks.
             kase{"no yes", {d + "/robot.vox", d + "/robot_1.vox"}, d + "/robot_1.vox"},
             {"cancel", {d + "/robot.vox"}, ""},
             {"no no cancel", {d + "/robot.vox", d + "/robot_1.vox", d + "/robot_2.vox"}, ""},
             {"no no no", {d + "/robot.vox", d + "/robot_1.vox", d + "/robot_2.vox"}, d + "/robot_3.vox"},
         }) {
        conversions.clear();
        // Emptied for each case so that the box indices start at 0 again.
        tcl("set ::test::boxes {}");
        answers(k.answers);
        press(gui::btnrun);
        std::vector<std::string> asked;
        for (int i = 0; i < boxcount(); ++i) {
            // The title tells the questions apart from the final box that says done.
            if (box(i, "-title") != "waring") continue;
            EXPECT_EQ(box(i, "-icon") + " " + box(i, "-type"), "question yesnocancel");
            asked.push_back(box(i, "-message"));
        }
        std::vector<std::string> expected;
        for (const std::string& path : k.asked) expected.push_back("overwrite? " + path);
        EXPECT_EQ(asked, expected) << k.answers;
        if (k.converted.empty()) {
            EXPECT_TRUE(conversions.empty()) << k.answers;
            // After a cancel the questions are the only boxes, so neither a done nor an error
            // message has followed.
            EXPECT_EQ(boxcount(), static_cast<int>(k.asked.size())) << k.answers;  // nothing else shown
        } else {
            ASSERT_EQ(conversions.size(), 1u) << k.answers;
            EXPECT_EQ(conversions[0].voxpath, k.converted);
            EXPECT_EQ(box(boxcount() - 1, "-message"), "done " + k.converted);
        }
    }
}

TEST_F(Window, YesOnAFolderLetsTheConversionFailSilently) {
    gui::settext(gui::txtbox1, picture(dir / "robot.png", 8, 4));
    fs::create_directory(dir / "robot.vox");
    answers("yes");
    stderrcapture err;
    press(gui::btnrun);
    // Yes is taken at its word: the conversion is called with the folder's path and fails there,
    // and the user sees nothing beyond the question.
    EXPECT_EQ(conversions.size(), 1u);
    EXPECT_EQ(boxcount(), 1);  // the question only
    EXPECT_EQ(err.text().rfind("slabwright: convertvox: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(dir / "robot.vox"));
}

TEST_F(Window, FailedConversionShowsNothing) {
    gui::settext(gui::txtbox1, "");
    // Makes the conversion used by the tests fail with the message looked for below.
    conversionfails = true;
    stderrcapture err;
    press(gui::btnrun);
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].picpath, "");
    // An empty picture path is not stopped beforehand. The output name is then just the extension,
    // and it is up to the conversion to refuse.
    EXPECT_EQ(conversions[0].voxpath, ".vox");
    EXPECT_EQ(boxcount(), 0);
    EXPECT_NE(err.text().find("conversion refused by the test"), std::string::npos);
}

TEST_F(Window, RealQuestionBoxAsksAndAnswers) {
    realdialogs();
    std::string pic = picture(dir / "robot.png", 8, 4);
    gui::settext(gui::txtbox1, pic);
    std::ofstream(dir / "robot.vox") << "x";
    // Answers Tk's own boxes in turn, each once it stands, noting what it shows.
    tcl(R"(
        proc ::test::answer {buttons} {
            set w .__tk__messagebox
            set button [lindex $buttons 0]
            if {![winfo exists $w.$button] || ![winfo ismapped $w]} {
                after 20 [list ::test::answer $buttons]
                return
            }
            lappend ::test::seen [wm title $w] [$w.msg cget -text]
            $w.$button invoke
            if {[llength $buttons] > 1} { after 20 [list ::test::answer [lrange $buttons 1 end]] }
        }
        set ::test::seen {}
        after 50 {::test::answer {no ok}}
    )");
    press(gui::btnrun);
    ASSERT_EQ(conversions.size(), 1u);
    // The no skips the existing robot.vox, and robot_1.vox is free, so one question is enough.
    EXPECT_EQ(conversions[0].voxpath, (dir / "robot_1.vox").string());
    // The expected value is built by Tcl's own list command, so paths that need quoting are quoted
    // the same way on both sides.
    EXPECT_EQ(tcl("set ::test::seen"), tk::call({"list", "waring", "overwrite? " + (dir / "robot.vox").string(),
                                                 "convert", "done " + (dir / "robot_1.vox").string()}));
}

TEST_F(Window, PathHoldingANulNamesNoFile) {
    // Tcl text can hold a NUL (a paste can bring one); cut there, the name
    // would open robot.png and write beside it under another name.
    gui::settext(gui::txtbox1, picture(dir / "robot.png", 8, 4));
    // The NUL is made inside Tcl, and the box then holds robot.png, the NUL and .x.png.
    tcl(".txtbox1 insert end [format %c 0].x.png");
    stderrcapture err;
    press(gui::btnreload1);
    press(gui::btnrun);
    std::string lines = err.text();
    // Reload and convert each have to refuse the name themselves, and each reports under its own
    // handler's name.
    EXPECT_NE(lines.find("slabwright: reloadfunc1: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("slabwright: convertvox: "), std::string::npos) << lines;
    // No canvas means that no preview was made, so robot.png was not opened under the shortened
    // name.
    EXPECT_EQ(tcl("winfo exists .canvas1"), "0");
    EXPECT_TRUE(conversions.empty());
    EXPECT_EQ(boxcount(), 0);
}
