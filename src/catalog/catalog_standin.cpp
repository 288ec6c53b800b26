// The least of the database menu that lets the program run.
#include "catalog/catalog.h"

std::int32_t CurrentRecord = 1;
std::string SearchText;

void DatabaseMenu() {}
void CatalogInit() {
    CurrentRecord = 1;
    SearchText.clear();
}
