// The data generator as an executable of its own (see gen_data.cpp).
#include "gen_data.cpp"
