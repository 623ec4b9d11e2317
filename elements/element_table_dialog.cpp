/*
 * Fills a list dialog from the element file and copies three cells of the selected row out on OK.
 * OnInitDialog fixes the order: the notes step comes before the rows because it may ask for a file
 * and so move the folder the rows are read from, and the columns are set up before the rows that
 * fill them. Records pass through as display text, so the results keep the table's formatting.
 */
#include "elements/element_table_dialog.h"

#include <QListWidget>
#include <vector>

#include "elements/element_loader.h"
#include "ui/ui_services.h"

namespace quorva {
namespace {

struct ColumnSpec {
  const char* title;
  const char* widthText;  // the column is as wide as this text, scaled
  int widthNumerator;
  int widthDenominator;
  SortKind sort;
};

// Indexed by ElementColumn, so the order has to match that enum and the texts of
// ElementRecordTexts. Trailing blanks in a width text are measured too and widen the column.
constexpr ColumnSpec kColumns[kElementColumnCount] = {
    {"atomic weight", "atomic weight", 13, 10, SortKind::Integer},
    {"symbol", "symbol", 13, 5, SortKind::Text},
    {"Exact mass", "Exact mass        ", 13, 10, SortKind::Float},
    {"%Relative Abundance", "%Relative Abundance", 13, 10, SortKind::Float},
    {"Valence", "Valence ", 13, 10, SortKind::Integer},
};

}  // namespace

ELEMENT_DISPLAY::ELEMENT_DISPLAY(ProfileStore& profile, QWidget* parent)
    : MyGeneralListCtrl(profile, parent) {}

bool ELEMENT_DISPLAY::OnInitDialog() {
  MyGeneralListCtrl::OnInitDialog();
  setWindowTitle(QString::fromLatin1(kElementTableCaption));
  FillNotes();
  SetupColumns();
  FillRows();
  return true;
}

void ELEMENT_DISPLAY::FillNotes() {
  const ElementFileChooser chooseFile = [this]() -> std::optional<std::filesystem::path> {
    FileDialogRequest request;
    request.initialName = QStringLiteral("*.txt");
    request.filter = QStringLiteral("find elements.txt (*.txt);;All Files (*.*)");
    request.defaultSuffix = QStringLiteral("txt");
    request.confirmOverwrite = false;
    const std::optional<QString> path = Ui().GetOpenFileName(this, request);
    // Cancel leaves the element folder as it was and gives no notes.
    if (!path) return std::nullopt;
    return std::filesystem::path(path->toStdString());
  };
  for (const std::string& line : LoadElementNotes(chooseFile)) AddNote(line);
}

void ELEMENT_DISPLAY::SetupColumns() {
  for (int i = 0; i < kElementColumnCount; ++i) {
    const ColumnSpec& c = kColumns[i];
    // Multiplying first keeps the fraction in integer arithmetic: a text 101 wide gives 101 * 13 /
    // 10 = 131, while 13 / 10 alone would be 1.
    const int width = m_List->StringWidth(QString::fromLatin1(c.widthText)) * c.widthNumerator /
                      c.widthDenominator;
    // Every column is right-aligned but the first, which a report list always
    // shows left-aligned.
    m_List->InsertColumn(i, QString::fromLatin1(c.title), width,
                         i == 0 ? ColumnAlignment::Left : ColumnAlignment::Right);
    if (c.sort == SortKind::Integer) m_List->AddIntColumn(static_cast<unsigned>(i));
    if (c.sort == SortKind::Float) m_List->AddFloatColumn(static_cast<unsigned>(i));
  }
}

void ELEMENT_DISPLAY::FillRows() {
  std::vector<std::vector<std::string>> rows;
  // The old rows go once the file is open; if it cannot be opened, neither callback runs and the
  // list stays as it is.
  const bool opened = LoadElementRecords([this] { m_List->DeleteAllRows(); },
                                         [&rows](int, const ElementRecord& record) {
                                           const auto texts = ElementRecordTexts(record);
                                           rows.emplace_back(texts.begin(), texts.end());
                                         });
  if (opened) m_List->AppendRows(std::move(rows));
}

void ELEMENT_DISPLAY::OnOK() {
  const int row = m_List->FirstSelectedRow();
  if (row >= 0) {
    m_strSymbol = m_List->CellText(row, kElementColumnSymbol);
    m_strExactMass = m_List->CellText(row, kElementColumnExactMass);
    m_strValence = m_List->CellText(row, kElementColumnValence);
  } else {
    // Cleared so that the texts of an earlier OK do not linger.
    m_strSymbol.clear();
    m_strExactMass.clear();
    m_strValence.clear();
  }
  MyGeneralListCtrl::OnOK();
}

}  // namespace quorva
