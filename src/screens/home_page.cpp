/*
 * Ties the banner advertisement to the page's visibility; the leader board control only writes a
 * log line.
 */
#include "screens/home_page.h"

#include "ads/ad_manager.h"
#include "engine/log.h"

namespace ballfall {

void HomePage::OpenLeaderboard() { engine::Log::Info("Open leader board"); }

void HomePage::OnShown() { AdManager::OnShowBannerAd(); }

void HomePage::OnHidden() { AdManager::OnHideBannerAd(); }

}  // namespace ballfall
