// Catalogue browsing and search: the database menu, the record viewer and the searches.
#pragma once

#include <cstdint>
#include <string>

extern std::int32_t CurrentRecord;
extern std::string SearchText;

enum class FieldStyle { Viewer, KeywordHit, SkuHit, CategoryHit };

void DatabaseMenu();
void ReviewOrders();
void RecordViewer();
// Lists the current record's fields; markedField is the field of a keyword hit (0 = none).
void ShowRecordFields(FieldStyle style, int markedField = 0);
void KeywordSearch();
bool ShowSearchProgress();
void SkuSearch();
void CategorySearch();
void CatalogInit();
