#pragma once
// The backlog's part of a slot: its settings always, its pages when the save includes them.
// A load replaces the backlog with a new one, filled from the slot when the slot has pages.
#include "data/serial/CSerializer.h"

namespace kadrell {

class CBacklogService;

void saveBacklogRecords(CSerializer& serializer, CBacklogService& backlog, bool includePages);
void loadBacklogRecords(CSerializer& serializer, CBacklogService& backlog);

} // namespace kadrell
