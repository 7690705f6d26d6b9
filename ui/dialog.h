#pragma once
// The main dialog (template 102) and the input box (template 100) on Qt Widgets, and the
// application that runs the dialog modally.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "report/inputbox.h"
#include "report/modal.h"
#include "report/report.h"
#include "ui/canvas.h"

class ReviewPanel;

// Dialog units to pixels, the same in both directions.
constexpr double DLU = 1.75;

// The input box: OK accepts; Esc and the close box do not. The prompt field is editable and is
// read back on OK like the value.
class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QString m_prompt;
    QString m_value;
    int exec() override;
    QLineEdit* valuefield() { return value_; }
    QLineEdit* promptfield() { return prompt_; }

  private:
    QLineEdit* value_;
    QLineEdit* prompt_;
};

class CKelmoDlg : public QDialog, public ReportWindow, public InputBoxWindow, public ModalWindow {
  public:
    CKelmoDlg();
    ~CKelmoDlg() override;

    // The start-up: image, program directory, random seed, start position, first drawing,
    // the search set-up, caption, timer.
    void startup();

    // ReportWindow: called from any thread.
    void showtexts(const std::string& status, const std::string& plain,
                   const std::string& log) override;
    void repaint() override;
    void fatalbox(const std::string& msg) override;
    // InputBoxWindow: called from any thread; the box runs on the interface thread.
    bool showinput(std::string& prompt, std::string& value) override;
    // ModalWindow: called from worker threads; the boxes run on the interface thread.
    bool askyesno(const std::string& text) override;
    std::string openfile() override;

    QWidget* control(int id) const;
    const QImage& image() const { return canvas_->image(); }
    ImageCanvas& canvas() { return *canvas_; }
    // The version item of the dialog's menu: the input box with empty fields.
    void showversion();
    // The "Show all commands" item: shows the hidden buttons for the rest of the run.
    void showallcommands();

    // Asks for a file to open (hash load, record viewer, replay, open game): the chosen path, or
    // "" when cancelled. By default the open-file dialog; tests put their answer here instead.
    std::function<std::string()> choosefile;
    // Asks where to save a game: the path, or "" when cancelled (the save-file dialog).
    std::function<std::string()> choosesavefile;
    // Asks who plays an opened game: {black, white} with 1 a person, 0 the engine, or {-1, -1}
    // when cancelled. By default a message box with the four game buttons' choices.
    std::function<std::pair<int, int>()> chooseplayers;
    // Asks whether to end the program during a game with a person (Yes ends it).
    std::function<bool()> confirmquit;

    // The right-click menu's game items.
    void copymoves();
    void savegamecommand();
    void opengamecommand();
    // The "Developer's summary" item: the status line shows the developer's line (the search
    // summaries) instead of the player's words; off at start. Its tooltip always holds it.
    void setdeveloper(bool on);
    bool developer() const { return developer_; }
    // The line under the board and the move list, brought up to date (the timer calls it).
    void showgame();
    QLabel* gameline() const { return gameline_; }
    // The game clock under the board ("黒 4:59  白 5:00"), hidden without a clock; the timer
    // brings it up to date.
    QLabel* clockline() const { return clock_; }
    void showclock();
    QPlainTextEdit* movelist() const { return moves_; }
    // Where a right click opens the menu with the game's items: the board and the lines
    // under it.
    static QRect gamearea();
    // The review of a game (ui/review.h): the menu's review items, its strip below the board.
    ReviewPanel& review() { return *review_; }

    // Ends the dialog, after asking while a person plays a game.
    void done(int r) override;
    // The open-file dialog of the "hash load" button.
    std::string openfiledialog();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void command(int id);
    // The Level submenu: the engine's playouts, time per move or game clock (game/engine.h).
    void addlevelmenu(QMenu& menu);
    std::unique_ptr<ImageCanvas> canvas_;
    std::map<int, QWidget*> controls_;
    QLineEdit* status_;
    QPlainTextEdit* log_;
    QLabel* gameline_;
    QPlainTextEdit* moves_;
    QLabel* clock_;
    ReviewPanel* review_;
    QTimer timer_;
    bool developer_ = false;
    std::string statustext_, plaintext_; // the last status texts shown
    void showstatus();
};

// Owns the application object; run() shows the dialog modally and returns when it closes.
class CKelmoApp {
  public:
    CKelmoApp(int& argc, char** argv);
    int run();

  private:
    QApplication app_;
};

// Makes the application icon (a black and a white disc on the board colour).
QIcon appicon();
