// Naming the picture: the "..." dialog, "reload", and drops through tkdnd.
#include <fstream>

#include "windowfixture.h"

namespace fs = std::filesystem;

// The half is a whole-number division: 255 gives 127 and 1 gives 0. The expected line positions
// equal half * 800 / width, cut to a whole number, less 1: 127 * 800 / 255 = 398.4 gives 397, and
// 127 * 800 / 254 = 400 gives 399.
TEST_F(Window, DialogTakesThePictureAndHalfItsWidth) {
    fs::create_directory(dir / "pics");
    struct kase {
        int w;
        const char* half;
        std::vector<double> xs;
    };
    std::string lastdir;
    // The two odd widths, 255 and 1, show the rounding down, and 510 is the widest picture
    // accepted.
    for (kase k : {kase{255, "127", {397}}, {254, "127", {399}}, {510, "255", {399}}, {1, "0", {-1}}}) {
        std::string pic = picture(dir / "pics" / ("w" + std::to_string(k.w) + ".png"), k.w, 10);
        chosen(pic);
        press(gui::btnfile1);
        EXPECT_EQ(get(gui::txtbox1), pic);
        EXPECT_EQ(gui::dir1, (dir / "pics").string());
        EXPECT_EQ(get(gui::txtbox1w1), k.half) << k.w;
        EXPECT_EQ(linexs(), k.xs) << k.w;
    }
    // Only the two options, the first time with an empty folder.
    EXPECT_EQ(dialogoptions(0), tk::call({"list", "-filetypes", "{{png file} {*.png}}", "-initialdir", ""}));
    // The second dialog starts in the folder that the first choice left in gui::dir1.
    EXPECT_EQ(dialogoptions(1), tk::call({"list", "-filetypes", gui::ftype, "-initialdir", (dir / "pics").string()}));
}

TEST_F(Window, CancelledDialogChangesNothing) {
    std::string pic = picture(dir / "a.png", 200, 100);
    chosen(pic);
    press(gui::btnfile1);
    // 40 differs from the 100 that loading this picture writes, so a cancel that loaded it again
    // would show up in the box.
    gui::settext(gui::txtbox1w1, "40");
    std::string photo = gui::imgphoto1;
    // An empty path is what the dialog gives back when it is cancelled.
    chosen("");
    press(gui::btnfile1);
    EXPECT_EQ(gui::dir1, dir.string());
    EXPECT_EQ(get(gui::txtbox1), pic);
    EXPECT_EQ(get(gui::txtbox1w1), "40");
    EXPECT_EQ(gui::imgphoto1, photo);
    // The line still stands for half the width: setting the box's text does not move it, or it
    // would be at 40 * 800 / 200 - 1 = 159.
    EXPECT_EQ(linexs(), std::vector<double>{399});
}

TEST_F(Window, RefusedPictureStillChangesPathAndFolder) {
    chosen(picture(dir / "a.png", 200, 100));
    press(gui::btnfile1);
    fs::create_directory(dir / "big");
    // 511 is one more than the widest picture allowed.
    std::string big = picture(dir / "big" / "wide.png", 511, 10);
    chosen(big);
    press(gui::btnfile1);
    EXPECT_EQ(box(0, "-message"), "image width over. >510");
    // Path and folder are taken over before the width is checked, so they name the refused
    // picture, while the width box and the line below still belong to a.png.
    EXPECT_EQ(get(gui::txtbox1), big);
    EXPECT_EQ(gui::dir1, (dir / "big").string());
    EXPECT_EQ(get(gui::txtbox1w1), "100");
    EXPECT_EQ(linexs(), std::vector<double>{399});
}

TEST_F(Window, ReloadRestoresHalfTheWidthAndKeepsTheDialogFolder) {
    chosen(picture(dir / "a.png", 300, 100));
    press(gui::btnfile1);
    gui::settext(gui::txtbox1w1, "40");
    press(gui::btnreload1);
    // Reload puts 300 / 2 = 150 back over the typed 40.
    EXPECT_EQ(get(gui::txtbox1w1), "150");
    EXPECT_EQ(linexs(), std::vector<double>{399});

    fs::create_directory(dir / "other");
    // The path goes straight into the box, without a dialog. Reload reads the box, so it opens
    // b.png, but gui::dir1 keeps the folder of the last dialog.
    gui::settext(gui::txtbox1, picture(dir / "other" / "b.png", 100, 100));
    press(gui::btnreload1);
    EXPECT_EQ(get(gui::txtbox1w1), "50");
    EXPECT_EQ(gui::dir1, dir.string());
    chosen("");
    press(gui::btnfile1);
    // Index 1 is the second dialog of this test, as the two reloads in between open none.
    EXPECT_EQ(dialogoptions(1), tk::call({"list", "-filetypes", gui::ftype, "-initialdir", dir.string()}));
}

TEST_F(Window, RealFileDialogReturnsTheChosenPath) {
    // Lets Tk's own dialog run in place of the prepared answers that the other tests use.
    realdialogs();
    std::string pic = picture(dir / "a.png", 200, 100);
    // The path is passed in a variable and not pasted into the script, so no character in it is
    // read as Tcl.
    tk::call({"set", "::test::pick", pic});
    // press does not return while the dialog is open, so the script has to be scheduled
    // beforehand. It looks again every 20 ms until the window is mapped, then notes the filter,
    // types the path and presses OK from the dialog's own event loop.
    tcl(R"(
        proc ::test::pickfile {} {
            set w .__tk_filedialog
            if {![winfo exists $w] || ![winfo ismapped $w]} {
                after 20 ::test::pickfile
                return
            }
            set ::test::filter [$w.contents.f2.menu cget -text]
            $w.contents.f2.ent delete 0 end
            $w.contents.f2.ent insert 0 $::test::pick
            $w.contents.f2.ok invoke
        }
        after 50 ::test::pickfile
    )");
    press(gui::btnfile1);
    EXPECT_EQ(get(gui::txtbox1), pic);
    EXPECT_EQ(get(gui::txtbox1w1), "100");
    EXPECT_EQ(tcl("set ::test::filter"), "png file (*.png)");

    // The cancel is timed to run inside the dialog that the next line opens; scheduled after the
    // press, it would come too late.
    tcl("after 50 {after idle {.__tk_filedialog.contents.f2.cancel invoke}}");
    press(gui::btnfile1);
    // A cancel in the real dialog leaves the path as it was, like the empty answer used elsewhere.
    EXPECT_EQ(get(gui::txtbox1), pic);
}

TEST_F(Window, DropsReachTheHandlerOnPathBoxFrameAndCanvas) {
    fs::create_directory(dir / "in");
    std::string first = picture(dir / "in" / "first.png", 200, 100);
    std::string second = picture(dir / "second.png", 100, 50);
    struct kase {
        const std::string* target;
        std::string uris;
        std::string path;
        const char* half;
    };
    // The cases cover a bare URI, one that ends in a line break and a list of two. From the list
    // the first file is taken and the second ignored.
    for (const kase& k : {
             kase{&gui::txtbox1, fileuri(first), first, "100"},
             {&gui::labelframe1, fileuri(second) + "\r\n", second, "50"},
             {&gui::txtbox1, fileuri(first) + "\r\n" + fileuri(second) + "\r\n", first, "100"},
         }) {
        tk::call({"set", "::test::canvas", gui::canvas1});
        EXPECT_EQ(drop(*k.target, k.uris), "copy") << *k.target;
        EXPECT_EQ(get(gui::txtbox1), k.path);
        // Unlike reload, a drop moves the dialog's folder to that of the dropped file.
        EXPECT_EQ(gui::dir1, gui::folderpart(k.path));
        EXPECT_EQ(get(gui::txtbox1w1), k.half);
    }
    // Once there is a preview, the canvas over the frame takes drops.
    EXPECT_EQ(drop(".canvas1", fileuri(second)), "copy");
    EXPECT_EQ(get(gui::txtbox1), second);
    EXPECT_EQ(get(gui::txtbox1w1), "50");

    // Elsewhere, or carrying text alone, a drag is refused.
    EXPECT_EQ(drop(gui::btnrun, fileuri(first)), "refuse_drop");
    EXPECT_EQ(drop(gui::txtbox1, "just text", "text/plain"), "refuse_drop");
    EXPECT_EQ(get(gui::txtbox1), second);
}

TEST_F(Window, DroppedNamesWithBlanksAndScriptCharactersRunNothing) {
    // Every character Tcl could read as script, in folder and file name; a
    // backslash separates nothing here, in a folder or a file name.
    fs::path folder = dir / "back\\slash [set ::test::pwned 1] {";
    fs::create_directories(folder);
    // Brackets, a dollar sign, quotes, unbalanced braces, a semicolon and a hash would each break
    // or run a script built by joining strings. The set commands leave a trace in ::test::pwned if
    // they run.
    const std::string name = "my\\pic \"q\" 'a' [set ::test::pwned 2] $::test::x {b} } ; #c.png";
    std::string pic = picture(folder / name, 8, 4);
    std::string cafe = picture(dir / "caf\xc3\xa9 au lait.png", 6, 2);

    EXPECT_EQ(drop(gui::labelframe1, fileuri(pic) + "\r\n"), "copy");
    EXPECT_EQ(get(gui::txtbox1), pic);
    EXPECT_EQ(gui::dir1, folder.string());
    EXPECT_EQ(get(gui::txtbox1w1), "4");
    EXPECT_EQ(tcl(".canvas1 cget -width"), "800");

    press(gui::btnrun);
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].picpath, pic);
    // The last extension is replaced by .vox and the rest of the name is kept, backslash and all.
    EXPECT_EQ(conversions[0].voxpath, folder.string() + "/my\\pic \"q\" 'a' [set ::test::pwned 2] $::test::x {b} } ; #c.vox");
    EXPECT_TRUE(fs::exists(conversions[0].voxpath));
    EXPECT_EQ(box(0, "-message"), "done " + conversions[0].voxpath);

    EXPECT_EQ(drop(gui::txtbox1, fileuri(cafe)), "copy");
    EXPECT_EQ(get(gui::txtbox1), cafe);
    EXPECT_EQ(get(gui::txtbox1w1), "3");
    // Comes after the drops, the conversion and its message box, so a command run at any of these
    // steps would be seen here.
    EXPECT_EQ(tcl("info exists ::test::pwned"), "0");
}

TEST_F(Window, DropOfNoPictureChangesOnlyPathAndFolder) {
    chosen(picture(dir / "a.png", 200, 100));
    press(gui::btnfile1);
    fs::create_directory(dir / "docs");
    std::ofstream(dir / "docs" / "notes.txt") << "no picture";
    std::string photo = gui::imgphoto1;
    stderrcapture err;
    // The drop is still answered with copy although the file cannot be opened as a picture; the
    // failure shows in the error output, under the handler's name.
    EXPECT_EQ(drop(gui::txtbox1, fileuri((dir / "docs" / "notes.txt").string())), "copy");
    EXPECT_NE(err.text().find("slabwright: drop1: "), std::string::npos);
    EXPECT_EQ(get(gui::txtbox1), (dir / "docs" / "notes.txt").string());
    EXPECT_EQ(gui::dir1, (dir / "docs").string());
    // The width box and the photo still belong to a.png, while the path already names the text
    // file.
    EXPECT_EQ(get(gui::txtbox1w1), "100");
    EXPECT_EQ(gui::imgphoto1, photo);
}

TEST_F(Window, NameBeyondTheBasicPlaneOpensAndConverts) {
    // Tcl's glob, which Tk's file dialog lists with, keeps U+1F600 as two
    // surrogates; the file on disk is named with its four UTF-8 bytes.
    const std::string pic = picture(dir / "robot \xf0\x9f\x98\x80.png", 8, 4);
    tk::call({"set", "::test::dir", dir.string()});
    // The answer is set inside Tcl from what glob returns, so the name keeps the form it would
    // have in the real dialog.
    tcl("set ::test::chosen [lindex [glob -directory $::test::dir *.png] 0]");
    ASSERT_NE(tcl("set ::test::chosen"), pic);  // the surrogate form indeed
    press(gui::btnfile1);
    EXPECT_EQ(tcl("winfo exists .canvas1"), "1");
    EXPECT_EQ(get(gui::txtbox1w1), "4");

    press(gui::btnrun);
    const std::string vox = (dir / "robot \xf0\x9f\x98\x80.vox").string();
    ASSERT_EQ(conversions.size(), 1u);
    // The conversion has to receive the bytes of the name on disk, not Tcl's form of it.
    EXPECT_EQ(conversions[0].picpath, pic);
    EXPECT_EQ(conversions[0].voxpath, vox);
    EXPECT_TRUE(fs::exists(vox));
    // The comparison is made in Tcl, since the message holds the surrogate form and would not
    // equal the path with its four UTF-8 bytes.
    EXPECT_EQ(tcl("string equal [dict get [lindex $::test::boxes 0] -message] "
                  "\"done [file rootname $::test::chosen].vox\""),
              "1");

    // Asked about by the same name it is shown with.
    answers("cancel");
    press(gui::btnrun);
    EXPECT_EQ(tcl("string equal [dict get [lindex $::test::boxes 1] -message] "
                  "\"overwrite? [file rootname $::test::chosen].vox\""),
              "1");

    // Dropped, the same name arrives as its bytes and opens too.
    gui::settext(gui::txtbox1w1, "");
    EXPECT_EQ(drop(gui::txtbox1, fileuri(pic)), "copy");
    EXPECT_EQ(get(gui::txtbox1w1), "4");
}

TEST_F(Window, NamesFollowTheSystemEncodingFromDialogAndDrop) {
    // A system that spells file names in Latin-1: Tcl's text for the file
    // "café" (bytes c3 a9 on disk) is then "cafÃ©", and only that spelling,
    // taken back to the system's, names the file.
    struct systemencoding {
        // The destructor puts utf-8 back even when an ASSERT leaves the test early; otherwise the
        // changed encoding would reach later tests in the same process.
        systemencoding() { tcl("encoding system iso8859-1"); }
        ~systemencoding() { tcl("encoding system utf-8"); }
    } latin1;
    const std::string pic = picture(dir / "caf\xc3\xa9.png", 8, 4);
    // Read as Latin-1, the bytes c3 and a9 are two characters, U+00C3 and U+00A9. In UTF-8 these
    // take two bytes each, c3 83 and c2 a9.
    const std::string spelled = (dir / "caf\xc3\x83\xc2\xa9.png").string();

    tk::call({"set", "::test::dir", dir.string()});
    tcl("set ::test::chosen [lindex [glob -directory $::test::dir *.png] 0]");
    ASSERT_EQ(tcl("set ::test::chosen"), spelled);
    press(gui::btnfile1);
    EXPECT_EQ(get(gui::txtbox1w1), "4");

    gui::settext(gui::txtbox1w1, "");
    EXPECT_EQ(drop(gui::txtbox1, fileuri(pic)), "copy");
    // The dropped name arrives as the bytes on disk and has to end up in the box in the same
    // spelling the dialog gives, so that both ways of naming a file behave alike.
    EXPECT_EQ(get(gui::txtbox1), spelled);
    EXPECT_EQ(get(gui::txtbox1w1), "4");

    press(gui::btnrun);
    ASSERT_EQ(conversions.size(), 1u);
    // Both paths are turned back to the bytes on disk; passing the box's text on unchanged would
    // name a file that does not exist.
    EXPECT_EQ(conversions[0].picpath, pic);
    EXPECT_EQ(conversions[0].voxpath, (dir / "caf\xc3\xa9.vox").string());
}
