// The one QApplication of the test program.
#pragma once

#include <QApplication>

namespace tt {
QApplication& qtapp();
}
