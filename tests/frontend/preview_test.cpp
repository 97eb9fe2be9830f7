// The preview canvas, its size, the split line and the width1 key handler.
#include <png.h>
#include <sys/resource.h>

#include <cstdio>

#include "windowfixture.h"

namespace {

// A valid 1-bit grey PNG of width x height, written a row at a time so that
// the test itself holds no large picture.
void writebigpng(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row packs eight pixels to a byte, rounded up: 9000 pixels take (9000 + 7) / 8 = 1125
    // bytes. The rows are all alike, so they compress to almost nothing and the file stays below
    // the 1 MB that the test allows.
    std::vector<png_byte> row((width + 7) / 8, 0xa5);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The process's highest resident memory so far, in kilobytes on Linux. It never falls, so what a
// step adds shows only as the difference between a reading before and one after.
long peakkilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// The expected sizes follow from one scale, the smaller of 800 / width and 400 / height, applied
// to both sides and cut to whole pixels: 300x100 scales by 2.667, so 266.67 becomes 266. The 799
// for a width of 97 comes from the rounded quotient 800 / 97, whose product with 97 can fall just
// short of 800.
TEST_F(Window, PreviewFitsThePictureInto800By400) {
    struct kase {
        int w, h, sw, sh;
    };
    for (kase k : {kase{510, 255, 800, 400}, {97, 40, 799, 329}, {40, 97, 164, 399}, {100, 100, 400, 400},
                   {300, 100, 800, 266}, {200, 100, 800, 400}, {1, 1, 400, 400}, {510, 1, 800, 1},
                   {1, 255, 1, 400}}) {
        std::string name = std::to_string(k.w) + "x" + std::to_string(k.h);
        gui::settext(gui::txtbox1, picture(dir / (name + ".png"), k.w, k.h));
        std::optional<gui::previewsize> size = gui::reload1();
        ASSERT_TRUE(size) << name;
        EXPECT_EQ(size->width, k.w) << name;
        EXPECT_EQ(size->height, k.h) << name;
        EXPECT_EQ(size->sw, k.sw) << name;
        EXPECT_EQ(size->sh, k.sh) << name;
        EXPECT_EQ(tcl(".canvas1 cget -width"), std::to_string(k.sw)) << name;
        EXPECT_EQ(tcl(".canvas1 cget -height"), std::to_string(k.sh)) << name;
        EXPECT_EQ(tcl("image width [.canvas1 itemcget 1 -image]"), std::to_string(k.sw)) << name;
    }
    // 510x255 counts as within the limits, so no case brings up a message.
    EXPECT_EQ(boxcount(), 0);
}

TEST_F(Window, PreviewCanvasIsPinkAtTheFrameAndADropTarget) {
    gui::settext(gui::txtbox1, picture(dir / "a.png", 200, 100));
    ASSERT_TRUE(gui::reload1());
    std::string first = gui::imgphoto1;
    // Positions from winfo are settled only once Tk has handled its pending layout work.
    tcl("update");
    EXPECT_EQ(gui::canvas1, ".canvas1");
    EXPECT_EQ(tcl(".canvas1 cget -bg"), "pink");
    EXPECT_EQ(tcl("winfo x .canvas1") + "," + tcl("winfo y .canvas1"), "100,300");
    EXPECT_EQ(tcl("lindex [winfo children .] end"), ".canvas1");  // above the frame
    EXPECT_EQ(tcl(".canvas1 type 1") + " " + tcl(".canvas1 coords 1") + " " + tcl(".canvas1 itemcget 1 -anchor"),
              "image 0.0 0.0 nw");
    EXPECT_EQ(tcl(".canvas1 itemcget 1 -image"), first);
    EXPECT_EQ(tcl("bind .canvas1 <<Drop>>"), "drop1 %D");
    EXPECT_EQ(tcl("bind .canvas1 <<DropTargetTypes>>"), "text/uri-list");
    // The picture's own pixels, four times enlarged: pixel 1 of row 0 is
    // (28, 52, 200), see picture().
    EXPECT_EQ(tk::call({first, "get", 3, 3}), "0 0 200");
    EXPECT_EQ(tk::call({first, "get", 4, 0}), "28 52 200");

    // The next picture replaces canvas and photo image; the old image goes.
    gui::settext(gui::txtbox1, picture(dir / "b.png", 100, 100));
    ASSERT_TRUE(gui::reload1());
    EXPECT_NE(gui::imgphoto1, first);
    // lsearch gives -1 when the name is absent, so the old image has been deleted and not merely
    // taken off the canvas.
    EXPECT_EQ(tk::call({"lsearch", "-exact", tcl("image names"), first}), "-1");
    EXPECT_EQ(tcl(".canvas1 cget -width"), "400");
    EXPECT_EQ(tcl("llength [.canvas1 find all]"), "1");
    EXPECT_EQ(tcl("llength [lsearch -all [winfo children .] .canvas1]"), "1");
}

TEST_F(Window, TransparencyShowsOverThePink) {
    // Transparent, then blue at half alpha.
    gui::settext(gui::txtbox1, picture(dir / "alpha.png", 2, 1, {0, 0, 0, 0, 0, 0, 255, 128}));
    ASSERT_TRUE(gui::reload1());
    EXPECT_EQ(tk::call({gui::imgphoto1, "get", 0, 0}), "255 192 203");
    // Alpha 128 leaves 127/255 of the pink: red 255 gives 127, green 192 gives 95, and blue 203
    // gives 101, to which the picture adds 128, making 229.
    EXPECT_EQ(tk::call({gui::imgphoto1, "get", 799, 399}), "127 95 229");
    // Nothing left transparent: Tk would build its clip mask run by run.
    EXPECT_EQ(tk::call({gui::imgphoto1, "transparency", "get", 0, 0}), "0");
}

TEST_F(Window, TooBigPictureSaysSoAndKeepsThePreview) {
    gui::settext(gui::txtbox1, picture(dir / "ok.png", 200, 100));
    gui::settext(gui::txtbox1w1, "100");
    press(gui::btnreload1);
    // Width 100 of 200 falls at half of 800, less one: 399. The same value further down is the
    // sign that the old preview is untouched.
    ASSERT_EQ(linexs(), std::vector<double>{399});
    std::string photo = gui::imgphoto1;

    struct kase {
        int w, h;
        const char* message;
    };
    int boxes = 0;
    for (kase k : {kase{511, 1, "image width over. >510"}, {510, 256, "image height over. >255"},
                   {600, 300, "image width over. >510"}}) {
        std::string path = picture(dir / ("big" + std::to_string(k.w) + ".png"), k.w, k.h);
        gui::settext(gui::txtbox1, path);
        gui::settext(gui::txtbox1w1, "7");
        press(gui::btnreload1);
        ASSERT_EQ(boxcount(), ++boxes) << path;  // one box, also beyond both limits
        EXPECT_EQ(box(boxes - 1, "-title"), "error");
        EXPECT_EQ(box(boxes - 1, "-message"), k.message);
        EXPECT_EQ(box(boxes - 1, "-icon"), "info");
        EXPECT_EQ(box(boxes - 1, "-type"), "ok");
        // The path is taken over even though the picture is refused; only the preview stays
        // behind.
        EXPECT_EQ(gui::fname1, path);
        EXPECT_EQ(get(gui::txtbox1w1), "7");
        EXPECT_EQ(gui::imgphoto1, photo);
        EXPECT_EQ(linexs(), std::vector<double>{399});
    }
}

TEST_F(Window, HugePictureGetsItsMessageFromTheHeaderAlone) {
    // 72 million pixels, more than the codec decodes, in a file of some KB:
    // the preview reads its size and says so, without decoding the pixels.
    const std::string path = (dir / "huge.png").string();
    writebigpng(path, 9000, 8000);
    ASSERT_LT(std::filesystem::file_size(path), 1u << 20);
    // Read after the file is written, so that the writer's own memory is not charged to the
    // preview.
    const long before = peakkilobytes();
    gui::settext(gui::txtbox1, path);
    EXPECT_FALSE(gui::reload1());
    ASSERT_EQ(boxcount(), 1);
    EXPECT_EQ(box(0, "-message"), "image width over. >510");
    EXPECT_LT(peakkilobytes() - before, 8 * 1024) << "the preview took memory for the pixels";
}

TEST_F(Window, SplitLineStandsAtTheFrontWidth) {
    gui::settext(gui::txtbox1, picture(dir / "a.png", 200, 100));
    struct kase {
        const char* w1;
        std::vector<double> xs;
    };
    // The line stands at w1 / width * sw, cut to a whole number, minus one. The division comes
    // first, which shows at 201: 1.005 * 800 lands just under 804, giving 803 and then 802. Far
    // values are held to a million either way before the one is taken off, hence 999999 and
    // -1000001. An empty box draws nothing and is no error.
    for (const kase& k : {kase{"100", {399}}, {"0", {-1}}, {"200", {799}}, {"201", {802}}, {"1", {3}},
                          {"-5", {-21}}, {"", {}},
                          // Far off the canvas: bounded, not an overflowing conversion.
                          {"9223372036854775807", {999999}}, {"-9223372036854775808", {-1000001}}}) {
        gui::settext(gui::txtbox1w1, k.w1);
        std::optional<gui::previewsize> size = gui::reload1();
        ASSERT_TRUE(size);
        gui::drawline(size->width, size->sw, size->sh);
        EXPECT_EQ(linexs(), k.xs) << '"' << k.w1 << '"';
        if (!k.xs.empty()) {
            auto x = static_cast<std::int64_t>(k.xs[0]);
            // Each reload1 makes a fresh canvas, so the picture is item 1 again and the line item
            // 2.
            EXPECT_EQ(tcl(".canvas1 coords 2"), tk::call({"format", "%.1f 0.0 %.1f 400.0", x, x}));
            EXPECT_EQ(tcl(".canvas1 itemcget 2 -fill") + " " + tcl(".canvas1 itemcget 2 -width"), "blue 2.0");
        }
    }
    // Unlike an empty box, text that is no integer, or one beyond 64 bits, makes drawline throw.
    // The reload before it has already cleared the old line, so an empty list shows that nothing
    // was drawn.
    for (const char* bad : {"12.5", "abc", " ", "99999999999999999999"}) {
        gui::settext(gui::txtbox1w1, bad);
        std::optional<gui::previewsize> size = gui::reload1();
        EXPECT_THROW(gui::drawline(size->width, size->sw, size->sh), gui::guierror) << bad;
        EXPECT_TRUE(linexs().empty()) << bad;
    }

    gui::settext(gui::txtbox1, picture(dir / "b.png", 97, 40));
    gui::settext(gui::txtbox1w1, "97");
    std::optional<gui::previewsize> size = gui::reload1();
    gui::drawline(size->width, size->sw, size->sh);
    EXPECT_EQ(linexs(), std::vector<double>{798});
}

TEST_F(Window, KeysMoveTheLineOneKeyLate) {
    gui::settext(gui::txtbox1, picture(dir / "a.png", 200, 100));
    struct step {
        const char* keysym;
        const char* text;
        std::vector<double> xs;
    };
    // The handler runs before the entry takes the key, so the line follows the text as it was:
    // empty gives none, 1 gives 4 - 1 = 3, 12 gives 48 - 1 = 47. Return adds no character, so its
    // line catches up with 120 at 479.
    for (const step& s : {step{"1", "1", {}}, {"2", "12", {3}}, {"0", "120", {47}}, {"Return", "120", {479}}}) {
        key(s.keysym);
        EXPECT_EQ(get(gui::txtbox1w1), s.text) << s.keysym;
        EXPECT_EQ(linexs(), s.xs) << s.keysym;
    }
    EXPECT_EQ(boxcount(), 0);
}

TEST_F(Window, KeysStillEditTheBoxWhenThePreviewFails) {
    // No picture: the handler fails, the key is typed all the same.
    stderrcapture err;
    key("4");
    EXPECT_EQ(err.text().rfind("slabwright: setwidth1: ", 0), 0u);
    EXPECT_EQ(get(gui::txtbox1w1), "4");
    EXPECT_EQ(tcl("winfo exists .canvas1"), "0");

    // Too big: the message comes on every key, and the key still edits.
    gui::settext(gui::txtbox1, picture(dir / "big.png", 511, 10));
    key("2");
    key("BackSpace");
    // One box for each of the two keys, which turned 4 into 42 and back.
    EXPECT_EQ(boxcount(), 2);
    EXPECT_EQ(get(gui::txtbox1w1), "4");
}
