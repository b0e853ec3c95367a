#include "sdk/view/KVHelper/KVHelper.h"

KVHelper::KVHelper(const ui::Rect& frame) : ui::View(frame) {}

std::string KVHelper::typeName() const { return "KVHelper"; }
