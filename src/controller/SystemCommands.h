#pragma once
// The page commands of the registry, program launch, shortcuts, the start
// menu and opening an address: no state of their own, each answers through
// `events`.

class CCommandTable;
class PageEvents;

void RegisterSystemCommands(CCommandTable& commands, PageEvents& events);
