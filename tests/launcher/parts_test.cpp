// The launcher's small parts: the embedded pictures and their decoder, the fonts, the data
// file's path and the Play command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontInfo>
#include <filesystem>

#include "launcher/common/data_file.h"
#include "launcher/common/game_launch.h"
#include "launcher/fonts.h"
#include "launcher/jpeg_image.h"
#include "launcher/pictures.h"
#include "platform/process.h"
#include "tests/launcher/qt_env.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TEST(Pictures, AllDecodeAtTheirSizes) {
  const struct {
    TPictureId Id;
    QSize Size;
  } table[] = {{piBackground, {480, 360}}, {piUpdatePanel, {388, 186}}, {piExitUp, {35, 35}},
               {piExitDown, {35, 35}},     {piHelpUp, {33, 34}},        {piHelpDown, {33, 34}},
               {piIcon, {32, 32}}};
  for (const auto& row : table) {
    const QImage image = LoadPicture(row.Id);
    EXPECT_EQ(image.size(), row.Size) << row.Id;
  }
  EXPECT_EQ(kEmbeddedPictureCount, 7);
}

TEST(Pictures, DamagedJpegDataGivesNoImageAndNoCrash) {
  const TEmbeddedPicture& good = kEmbeddedPictures[0];
  const std::string bytes(reinterpret_cast<const char*>(good.Data), good.Size);
  const auto decode = [](const std::string& b) {
    return DecodeJpeg(reinterpret_cast<const unsigned char*>(b.data()), b.size());
  };
  EXPECT_TRUE(decode("").isNull());
  EXPECT_TRUE(decode("not a jpeg at all").isNull());
  EXPECT_TRUE(decode(bytes.substr(0, 20)).isNull());  // cut inside the header
  // Cut inside the picture data: libjpeg fills the rest; the size stays right.
  const QImage cut = decode(bytes.substr(0, bytes.size() / 2));
  EXPECT_TRUE(cut.isNull() || cut.size() == QSize(480, 360));
  // A header that claims a huge picture is refused before any allocation.
  const QImage huge(kJpegMaxSide + 1, 8, QImage::Format_RGB888);
  EXPECT_TRUE(decode(EncodeJpeg(huge, 50)).isNull());
  // Random bytes after a valid start marker.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    (void)decode("\xFF\xD8" + test::RandomBytes(300, seed));
  }
}

TEST(Fonts, MsSansSerifFromFontsWineOrTheFallback) {
  const QString family = LoadLauncherFonts();
  if (fs::exists("/usr/share/wine/fonts/ms_sans_serif.ttf")) {
    EXPECT_EQ(family, "MS Sans Serif");
  } else {
    EXPECT_EQ(family, "Liberation Sans");
  }
  const QFont f = LauncherFont(13, true);
  EXPECT_EQ(f.pixelSize(), 13);
  EXPECT_TRUE(f.bold());
  EXPECT_EQ(QFontInfo(f).family(), family);
}

TEST(DataFilePath, BesideTheExecutable) {
  EXPECT_EQ(DataFilePathFor("/opt/quelmar/ZentrelLoader"), "/opt/quelmar/ZentrelLoader.dat");
  EXPECT_EQ(DataFilePathFor("/ZentrelLoader"), "/ZentrelLoader.dat");
  const std::string self = ExecutablePath();
  EXPECT_EQ(fs::path(self), fs::canonical("/proc/self/exe"));
}

TEST(GameLaunch, StartsTheGameAndWaitsForIt) {
  test::TTempDir dir;
  // The game records its arguments and then lingers a little: Play must wait for it.
  const fs::path game = dir.Path() / "My Games" / "Quel mar" / "game";
  fs::create_directories(game.parent_path());
  const std::string record = dir / "record";
  test::WriteFile(
      game, "#!/bin/sh\nsleep 0.3\nfor a in \"$@\"; do echo \"[$a]\"; done > '" + record + "'\n");
  ASSERT_EQ(chmod(game.c_str(), 0755), 0);
  // Our own file at a shorter prefix that may not be executed is passed over.
  test::WriteFile(dir / "My", "#!/bin/sh\ntouch '" + (dir / "wrong") + "'\n");
  struct TCase {
    const char* Name;
    std::string Line;
    std::string Recorded;
  } cases[] = {
      {"blanks_unquoted", game.string(), ""},
      {"arguments_after_blanks", game.string() + " -x \"a b\"", "[-x]\n[a b]\n"},
      {"quoted", "\"" + game.string() + "\" 1", "[1]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(record);
    ASSERT_TRUE(LaunchAndWait(c.Line, 1));
    EXPECT_EQ(test::ReadFile(record), c.Recorded);
  }
  EXPECT_FALSE(fs::exists(dir / "wrong"));
  EXPECT_FALSE(LaunchAndWait(dir / "missing", 1));
  EXPECT_FALSE(LaunchAndWait(dir / "My", 1));
  EXPECT_FALSE(LaunchAndWait("", 1));
  EXPECT_FALSE(GameFileExists(dir.Path().string()));
  EXPECT_TRUE(GameFileExists(game.string()));
  EXPECT_TRUE(LaunchAndWait("/bin/true", 1));
}

// The game gets nothing of the launcher's beyond the standard streams: a descriptor left
// inheritable (here at 47 or above, as a library might leave one) is closed in the game.
TEST(GameLaunch, TheGameInheritsNoDescriptorOfTheLauncher) {
  test::TTempDir dir;
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int leaked = fcntl(devNull, F_DUPFD, 47);  // F_DUPFD: the copy is inherited across exec
  close(devNull);
  ASSERT_GE(leaked, 47);
  const std::string record = dir / "record";
  const fs::path game = dir.Path() / "game";
  test::WriteFile(game, "#!/bin/sh\nif [ -e /proc/$$/fd/" + std::to_string(leaked) +
                            " ]; then echo inherited; else echo closed; fi > '" + record + "'\n");
  ASSERT_EQ(chmod(game.c_str(), 0755), 0);
  EXPECT_TRUE(LaunchAndWait(game.string(), 1));
  close(leaked);
  EXPECT_EQ(test::ReadFile(record), "closed\n");
}

}  // namespace
}  // namespace zen
