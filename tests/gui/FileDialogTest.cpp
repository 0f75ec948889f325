// The file dialogs the window opens (QtPrompts), driven by keys as a user drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "QtPrompts.h"

namespace {

namespace fs = std::filesystem;

// Runs `act` on the next modal file dialog once its event loop runs.
void WhenShown(std::function<void(QFileDialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(*d);
    });
}

// Chooses the filter whose text starts with `prefix` in the dialog's filter box, puts `name`
// in the name field (as pasted: typing would raise the completer's list) and presses Enter.
void ChooseFilter(QFileDialog& d, const QString& prefix) {
    auto* filters = d.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(filters, nullptr);
    QTest::keyClick(filters, Qt::Key_Home);  // the arrow keys choose, as a click in the list
    for (int i = 0; i < filters->count() && !filters->currentText().startsWith(prefix); ++i)
        QTest::keyClick(filters, Qt::Key_Down);
    ASSERT_TRUE(filters->currentText().startsWith(prefix));
}

void Answer(QFileDialog& d, const QString& prefix, const QString& name) {
    ChooseFilter(d, prefix);
    auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

class FileDialogTest : public ::testing::Test {
  protected:
    FileDialogTest() {
        dir_ = fs::temp_directory_path() / ("trimdeck-dialogs-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    ~FileDialogTest() override { fs::remove_all(dir_); }
    QString In(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

    fs::path dir_;
    QWidget owner_;
    QtPrompts prompts_{&owner_};
    // The settings files' filter, as the window's save and open dialogs have it.
    const std::string config_ = "Config XML (*.xml)|*.xml|All files (*.*)|*.*";
};

TEST_F(FileDialogTest, ASavedNameWithoutExtensionGetsTheChosenFiltersOne) {
    const struct {
        const char* filter;  // the filter chosen in the dialog
        const char* typed;
        const char* saved;
    } cases[] = {
        {"Config XML", "pedals", "pedals.xml"},
        {"Config XML", "pedals.backup.txt", "pedals.backup.txt"},
        {"All files", "pedals-plain", "pedals-plain"},
    };
    for (const auto& c : cases) {
        WhenShown([&](QFileDialog& d) { Answer(d, c.filter, In(c.typed)); });
        const auto chosen = prompts_.SaveFile(config_);
        ASSERT_TRUE(chosen) << c.typed;
        EXPECT_EQ(*chosen, In(c.saved).toStdString());
    }
}

TEST_F(FileDialogTest, AllFilesListsNamesWithoutADot) {
    std::ofstream(dir_ / "README");
    std::ofstream(dir_ / "pedals.xml");
    QStringList listed;
    WhenShown([&](QFileDialog& d) {
        d.setDirectory(QString::fromStdString(dir_.string()));
        ChooseFilter(d, "All files");
        auto* view = d.findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        QElapsedTimer t;  // the dialog lists the folder in the background
        t.start();
        while (t.elapsed() < 5000 && listed.size() < 2) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            listed.clear();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                listed << view->model()->index(r, 0, root).data().toString();
        }
        d.reject();
    });
    EXPECT_FALSE(prompts_.OpenFile(config_, "*.xml"));
    listed.sort();
    EXPECT_EQ(listed.join(" ").toStdString(), "README pedals.xml");
}

TEST(NameFilters, AllFilesMeansEveryNameAndTheLabelsKeepTheirWords) {
    auto shown = [](const char* filter) {
        return QtPrompts::NameFilters(filter).join(" | ").toStdString();
    };
    EXPECT_EQ(shown("bin (*.bin)|*.bin|All files (*.*)|*.*"), "bin (*.bin) | All files (*)");
    EXPECT_EQ(shown("Config XML (*.xml)|*.xml|All files (*.*)|*.*"),
              "Config XML (*.xml) | All files (*)");
    EXPECT_EQ(shown("Images|*.png;*.jpg"), "Images (*.png *.jpg)");
    EXPECT_EQ(QtPrompts::SuffixOf("Config XML (*.xml)"), "xml");
    EXPECT_EQ(QtPrompts::SuffixOf("All files (*)"), "");
}

}  // namespace
