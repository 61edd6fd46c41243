# The longest tests, with their seconds in a plain build on two loaded cores
# (the CTest timing of a fresh clone's scripts/test): CTest starts the most
# costly first, so that a long one does not start last and leave the other
# core idle. After one run CTest keeps its own timings (Testing/Temporary);
# these matter for a fresh clone, as CI's. A renamed test just loses its place.
set(MOWRA_TEST_COSTS
  OnlineE2E.TwoPlayersPlayAWholeGameAndBothSeeTheSameResult=75
  OnlineE2E.AGameAgainstTheServersComputerPartnerIsPlayedToItsEnd=52
  Solver.NewGameOfThreeSeedsMatchesThePlainMinimax=28
  ClusterChaos.AComputerTurnLeftByAKilledProcessIsTakenOver=16
  OnlineE2E.WhilePairingTheCountShowsAndAPartnerWhoLeavesIsShownToTheOther=14
  OnlineE2E.APlayerTheServerForgotInAGameSeesPartnerLeft=13
  ClusterChaos.ARedisRestartLosesNoAcceptedMove=10
  Passes.EveryPressIsSeenDownInAPassWhateverItsLength=10
  OnlineE2E.APlayerTheServerForgotWhilePairingSeesNoGame=9
  ClusterChaos.AProcessKilledEveryFewSecondsLosesNoGame=9
  Redis/LostReplies.RestartedServerLosesNothingOnASharedStoreAndTellsThePartnerLeftInMemory=8
  OnlineE2E.AStoppedServerIsShownAsARefusalAfterTheFirstTick=8
  GameE2E.ExitLeavesOnlinePlayWhileTheServerNeverAnswers=7
  WindowStart.ANamedDisplayThatCannotBeUsedIsReportedWithTheReason=4
  WindowStart.AWindowEveryTimeUnderAFreshXvfb=4
)
