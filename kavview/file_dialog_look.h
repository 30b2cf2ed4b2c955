#pragma once

class QFileDialog;

// Qt's own file dialog as the player shows it: file times in the program's
// locale (see CLocalDateModel), the places on the left and the columns of
// the detail view wide enough for their whole texts. Call once the dialog's
// folder is set, before it is shown.
void PrepareFileDialog(QFileDialog* pDialog);
