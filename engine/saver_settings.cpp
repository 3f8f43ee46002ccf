/*
 * Defines the one settings record, all zero until something fills it.
 */
#include "engine/saver_settings.h"

SaverSettingsRecord SaverSettings;
