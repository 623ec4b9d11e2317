#pragma once
// ELEMENT_DISPLAY: the element table. Shows the notes and the records of
// elements.txt in five sortable columns; "OK" hands back the selected row's
// symbol, exact-mass and valence texts as shown, for an element slot to take.

#include <string>

#include "listctrl/general_list_dialog.h"

namespace quorva {

inline constexpr const char* kElementTableCaption =
    "Elemental composition and isotopic abundances";

class ELEMENT_DISPLAY : public MyGeneralListCtrl {
  Q_OBJECT
 public:
  explicit ELEMENT_DISPLAY(ProfileStore& profile, QWidget* parent = nullptr);

  // The chosen row's texts, set when the dialog ends with OK (empty when no
  // row was selected).
  std::string m_strSymbol;
  std::string m_strExactMass;  // six decimals, right-aligned in nine characters
  std::string m_strValence;

  void OnOK() override;

 protected:
  bool OnInitDialog() override;
  void FillNotes() override;
  void FillRows() override;
  void SetupColumns() override;
};

}  // namespace quorva
