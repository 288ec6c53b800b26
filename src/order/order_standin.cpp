// The least of ordering that lets the program run.
#include "order/order.h"

void PlaceOrder() {}
void OrderInit() {}
