#pragma once
// Datasets: fields, field definitions, the cursor over a data packet, and the data source that
// tells data-aware controls what changed. One include for all of them; each has its own header.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include "vcl/Exceptions.h"
#include "vcl/FieldConversions.h"
#include "vcl/Fields.h"
#include "vcl/DataSets.h"
#include "vcl/DataSources.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
