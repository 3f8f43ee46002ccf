/*
 * Defines the settings record that the configuration dialog shows and changes.
 */
#include "settings/saver_settings.h"

SaverSettingsRecord SaverSettings;
