// The open-file dialog: what it keeps between uses, the current folder around it, and Qt's own
// dialog accepting a typed name of a file that does not exist.

#include "ui/fakefiledialog.h"
#include "ui/modalwatch.h"
#include "ui/opendialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using korvani::OpenDialog;
using korvani::test::FakeFileDialog;
using korvani::test::onNextModal;

namespace {

// OpenDialog hands out its path as UTF-8 bytes in a std::string; this turns them into a QString
// for comparing with Qt paths.
QString utf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Creates an empty file, or empties an existing one. A failed QVERIFY leaves only this helper: the
// test is marked as failed, but the caller carries on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

// All tests but the last put a fake in place of the file dialog, queue its answers, call execute
// and then read what the fake recorded. The last one drives Qt's real dialog. They share one
// temporary folder, so files and folders made by one test or row are still there for the next.
class OpenDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt's file dialog keeps its own history in the user's settings; keep it out of them.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_folder.isValid());
        // The folder the test program started in, taken before any test runs, is what later checks
        // compare with.
        m_home = QDir::currentPath();
    }

    // Runs after every test and data row, failed ones included, so a current folder left behind
    // cannot spoil the next.
    void cleanup() { QDir::setCurrent(m_home); }

    void asksWithItsFixedSettings()
    {
        OpenDialog dialog;
        FakeFileDialog *fake = korvani::test::standIn(dialog);
        // The result is ignored on purpose: only the request that reached the fake is of interest.
        dialog.execute(nullptr);
        QCOMPARE(fake->requests.size(), std::size_t(1));
        QCOMPARE(fake->requests[0].title, QString("Open existing file"));
        QCOMPARE(fake->requests[0].filterName, QString("All File Types(*.*)"));
        QCOMPARE(fake->requests[0].initialFolder, QString());
        QCOMPARE(fake->requests[0].proposedPath, QString());
    }

    void keepsPathAndFolderBetweenUses()
    {
        OpenDialog dialog;
        FakeFileDialog *fake = korvani::test::standIn(dialog);
        const QString file = m_folder.filePath("liste.txt");
        // initialDir() ends in a slash, so the expected folder does too.
        const QString folder = m_folder.path() + '/';
        // One answer is used up by each execute, in this order.
        fake->confirm(file);
        fake->cancel();
        fake->cancel();

        QVERIFY(dialog.execute(nullptr));
        QCOMPARE(utf8(dialog.fileName()), file);
        QCOMPARE(dialog.initialDir(), folder);

        // A cancel after a confirmed choice empties the path but keeps the folder.
        QVERIFY(!dialog.execute(nullptr));
        // The request was recorded when the dialog was called, before the cancel took effect, so
        // it still proposes the earlier file.
        QCOMPARE(fake->requests[1].initialFolder, folder);
        QCOMPARE(fake->requests[1].proposedPath, file);
        QCOMPARE(dialog.fileName(), std::string());
        QCOMPARE(dialog.initialDir(), folder);

        QVERIFY(!dialog.execute(nullptr));
        QCOMPARE(fake->requests[2].initialFolder, folder);
        QCOMPARE(fake->requests[2].proposedPath, QString());
    }

    void pathKeepsEveryCharacter()
    {
        OpenDialog dialog;
        FakeFileDialog *fake = korvani::test::standIn(dialog);
        // This folder is never created: the path must come through as text, without a look at the
        // disk.
        const QString file = m_folder.filePath("Ordner mit Ümlaut/grüße ß €.txt");
        fake->confirm(file);
        QVERIFY(dialog.execute(nullptr));
        QCOMPARE(dialog.fileName(), file.toUtf8().toStdString());
        QCOMPARE(dialog.initialDir(), m_folder.filePath("Ordner mit Ümlaut/"));
    }

    void currentFolderIsPutBack_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("fails");
        QTest::newRow("confirmed") << true << false;
        QTest::newRow("cancelled") << false << false;
        // Expected to end just like a cancel: execute returns false, the path is empty and the
        // folder stays as it was.
        QTest::newRow("dialog failed") << false << true;
    }

    void currentFolderIsPutBack()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, fails);
        QDir(m_folder.path()).mkpath("start");
        QDir(m_folder.path()).mkpath("elsewhere");
        // The current folder is reported with symbolic links resolved, so the expected paths must
        // be too. canonicalPath() is empty for a folder that does not exist, hence mkpath first,
        // which also succeeds when an earlier row has made it.
        const QString start = QDir(m_folder.filePath("start")).canonicalPath();
        const QString elsewhere = QDir(m_folder.filePath("elsewhere")).canonicalPath();

        OpenDialog dialog;
        FakeFileDialog *fake = korvani::test::standIn(dialog);
        // The first use sets the initial folder; the second is the one under test.
        fake->confirm(start + "/a.txt");
        QVERIFY(dialog.execute(nullptr));
        QCOMPARE(QDir::currentPath(), m_home);

        FakeFileDialog::Answer answer;
        if (confirm) {
            answer.path = elsewhere + "/b.txt";
        }
        answer.fails = fails;
        // This differs from both start and m_home, so a current folder that was not put back
        // cannot go unnoticed.
        answer.wanderTo = elsewhere;
        fake->answers.push_back(answer);
        QCOMPARE(dialog.execute(nullptr), confirm);
        // value() gives an empty string for a missing entry, so a dialog that never ran fails the
        // comparison instead of reading past the end.
        QCOMPARE(fake->currentFolders.value(0), m_home); // no initial folder yet: left alone
        QCOMPARE(fake->currentFolders.value(1), start);  // the initial folder while open
        QCOMPARE(QDir::currentPath(), m_home);           // and back afterwards
        QCOMPARE(dialog.fileName().empty(), !confirm);
        QCOMPARE(dialog.initialDir(), (confirm ? elsewhere : start) + '/');
    }

    void qtDialogTakesTypedNamesOfMissingFiles()
    {
        const QString folder = QDir(m_folder.path()).canonicalPath();
        // A name without a dot tells a filter that really lists every file from one that takes
        // "*.*" literally.
        touch(folder + "/README");
        touch(folder + "/a.txt");
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // One dialog serves all four uses below, each of which starts from the path and folder the
        // one before it left.
        OpenDialog dialog;

        // Types \p name into the dialog's name box and presses Enter, after \p look has seen it.
        const auto answer = [](const QString &name,
                               std::function<void(QFileDialog *)> look = nullptr) {
            // Only queues the work, so it must be called before execute, which blocks until the
            // dialog closes.
            onNextModal<QFileDialog>([name, look](QFileDialog *shown) {
                // Typing is done in a guard because a failed check in look returns early, and the
                // dialog would then stay open with execute still waiting. For the same reason,
                // each way out that types nothing rejects the dialog.
                const auto enter = qScopeGuard([shown, name] {
                    auto *edit = shown->findChild<QLineEdit *>("fileNameEdit");
                    if (edit == nullptr) {
                        shown->reject();
                        return;
                    }
                    // Typing into the name box works as for a user only while it has the focus.
                    shown->windowHandle()->requestActivate();
                    if (!QTest::qWaitFor([shown] {
                            return QGuiApplication::focusWindow() == shown->windowHandle();
                        })) {
                        shown->reject();
                        return;
                    }
                    edit->setFocus();
                    // From the second use on, the box already holds a proposed name, which the
                    // typed one has to replace, not extend.
                    edit->selectAll();
                    QTest::keyClicks(edit, name);
                    // The name box completes what is typed in a popup that would take Enter.
                    if (QCompleter *completer = edit->completer()) {
                        completer->popup()->hide();
                    }
                    QTest::keyClick(edit, Qt::Key_Return);
                    if (shown->isVisible()) {
                        // Turns a refused name into execute returning false, so the test fails at
                        // its QVERIFY and does not hang.
                        shown->reject(); // the name was refused
                    }
                });
                if (look) {
                    look(shown);
                }
            });
        };

        const QString missing = folder + "/nicht-da.txt";
        answer(missing);
        QVERIFY(dialog.execute(&owner));
        QCOMPARE(utf8(dialog.fileName()), missing);

        // The next use opens in that folder, proposes that name and lists every file.
        bool looked = false;
        // A bare name, to be resolved against the folder the dialog has opened in: "neu" must come
        // back as folder + "/neu".
        answer("neu", [&](QFileDialog *shown) {
            looked = true;
            QCOMPARE(shown->windowTitle(), QString("Open existing file"));
            QCOMPARE(shown->testOption(QFileDialog::DontUseNativeDialog), true);
            auto *types = shown->findChild<QComboBox *>("fileTypeCombo");
            QVERIFY(types != nullptr);
            QCOMPARE(types->count(), 1);
            QCOMPARE(types->currentText(), QString("All File Types(*.*)"));
            QCOMPARE(QDir(shown->directory()).canonicalPath(), folder);
            QCOMPARE(shown->findChild<QLineEdit *>("fileNameEdit")->text(),
                     QString("nicht-da.txt"));
            auto *model = shown->findChild<QFileSystemModel *>();
            QVERIFY(model != nullptr);
            // The model reads the folder in the background, so its entries turn up some time after
            // the dialog does.
            QTRY_VERIFY(model->index(folder + "/a.txt").isValid());
            QTRY_VERIFY2(model->index(folder + "/README").isValid(),
                         "a name without a dot is not listed");
        });
        QVERIFY(dialog.execute(&owner));
        QVERIFY(looked);
        QCOMPARE(utf8(dialog.fileName()), folder + "/neu");

        // Here the folder is missing as well as the file, and the dialog must still accept the
        // path.
        const QString inMissingFolder = folder + "/fehlt/auch.txt";
        answer(inMissingFolder);
        QVERIFY(dialog.execute(&owner));
        QCOMPARE(utf8(dialog.fileName()), inMissingFolder);

        // Uses onNextModal directly, since answer would type a name and press Return.
        onNextModal<QFileDialog>(
            [](QFileDialog *shown) { QTest::keyClick(shown, Qt::Key_Escape); });
        QVERIFY(!dialog.execute(&owner));
        QCOMPARE(dialog.fileName(), std::string());
        // The cancel keeps the folder of the last confirmed path, even though that folder does not
        // exist.
        QCOMPARE(dialog.initialDir(), folder + "/fehlt/");
        QCOMPARE(QDir::currentPath(), m_home);
    }

private:
    // Deleted with everything in it when the test object goes.
    QTemporaryDir m_folder;
    QString m_home;
};

// The real dialog and its owner are widgets, so main() has to create a QApplication, which this
// macro does.
QTEST_MAIN(OpenDialogTest)
#include "opendialog_test.moc"
