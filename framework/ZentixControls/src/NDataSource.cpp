#include "ZentixControls/NDataSource.h"
// Nothing beyond the base class; the unit exists so the class has its meta-object here.
