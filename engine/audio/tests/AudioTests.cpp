/*
 * Tests audio through a headless world with a fixed step, reading results from the recording back
 * end. The fixture opens an empty scene, adds sources to it and steps whole frames, so clip ends
 * can be counted in frames of 1/60 s. rec is bound once to the default back end, so a test that
 * replaced that back end would leave it dangling.
 */
#include "engine/audio/Audio.h"

#include <gtest/gtest.h>

namespace ct {
namespace {

class AudioTest : public ::testing::Test {
 protected:
  AudioTest() {
    world.RegisterScene("Level", [](Scene&) {});
    world.OpenScene("Level");
  }
  AudioSource* MakeSource(const char* name, ClipRef clip = nullptr) {
    return world.ActiveScene()->CreateObject(name)->AddComponentWith<AudioSource>([&](AudioSource& s) {
      s.clip = clip;
      // A source made without a clip stays quiet until the test plays something.
      s.playOnCreate = clip != nullptr;
    });
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Step();
  }
  World world;  // fixed 1/60 s step
  // Must be declared after world, since members are initialised in order and this one uses it.
  RecordingAudioBackend& rec = *Audio::Of(world).Recording();
};

TEST_F(AudioTest, OneShotsOverlapAndDoNotCutTheMainClip) {
  AudioSource* gun = MakeSource("Rifle", MakeClip("reload", 2.0f));  // plays on creation
  gun->volume = 0.5f;
  ClipRef shot = MakeClip("shot", 0.5f);
  gun->PlayOneShot(shot);
  gun->PlayOneShot(shot, 0.5f);
  EXPECT_EQ(rec.VoicesPlaying(), 3u);

  auto plays = rec.Plays();
  ASSERT_EQ(plays.size(), 3u);
  EXPECT_EQ(plays[0].clipName, "reload");
  EXPECT_FALSE(plays[0].oneShot);
  EXPECT_EQ(plays[0].volume, 1.0f);  // volume was set after it started
  EXPECT_EQ(plays[1].sourceObjectName, "Rifle");
  EXPECT_TRUE(plays[1].oneShot);
  EXPECT_FLOAT_EQ(plays[1].volume, 0.5f);
  // Source volume 0.5 times scale 0.5.
  EXPECT_FLOAT_EQ(plays[2].volume, 0.25f);

  // 40 frames are 0.67 s: past the 0.5 s shots, short of the 2 s reload.
  Frames(40);  // one-shots over, main clip still on
  EXPECT_TRUE(gun->IsPlaying());
  EXPECT_EQ(rec.VoicesPlaying(), 1u);
  EXPECT_NEAR(gun->PlaybackTime(), 40 / 60.0f, 1e-4);
}

TEST_F(AudioTest, IsPlayingEndsAfterTheClipInUnscaledTime) {
  AudioSource* s = MakeSource("Alarm");
  s->clip = MakeClip("beep", 1.0f);
  world.SetTimeScale(0);  // sound is not paused with the game
  s->Play();
  // 59 frames make 0.98 s, just short of the clip's end; the 60th reaches 1 s.
  Frames(59);
  EXPECT_TRUE(s->IsPlaying());
  Frames(1);
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(rec.VoicesPlaying(), 0u);

  // A one-shot alone also counts as playing until it ends.
  s->PlayOneShot(MakeClip("click", 0.1f));
  EXPECT_TRUE(s->IsPlaying());
  // 7 frames are 0.117 s, past the 0.1 s click.
  Frames(7);
  EXPECT_FALSE(s->IsPlaying());

  s->loop = true;
  s->Play();
  // 200 frames are 3.3 s, more than three passes of the 1 s clip.
  Frames(200);
  EXPECT_TRUE(s->IsPlaying());
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(rec.VoicesPlaying(), 0u);
}

TEST_F(AudioTest, DisablingOrDestroyingTheSourceStopsItsVoices) {
  AudioSource* music = MakeSource("Music", MakeClip("theme", 60));
  music->PlayOneShot(MakeClip("sting", 5));
  AudioSource* other = MakeSource("Other", MakeClip("wind", 60));
  EXPECT_EQ(rec.VoicesPlaying(), 3u);

  music->GetGameObject().SetActive(false);
  EXPECT_FALSE(music->IsPlaying());
  EXPECT_EQ(rec.VoicesPlaying(), 1u);
  music->Play();  // an inactive source stays quiet
  EXPECT_EQ(rec.VoicesPlaying(), 1u);
  music->GetGameObject().SetActive(true);  // playOnCreate plays again when re-enabled
  EXPECT_TRUE(music->IsPlaying());

  other->GetGameObject().Destroy();
  // Destruction waits for the end of the frame, so one frame has to run.
  Frames(1);
  // Only the restarted theme is left: re-enabling does not bring the sting back.
  EXPECT_EQ(rec.VoicesPlaying(), 1u);
  EXPECT_EQ(Audio::Of(world).VoiceCount(), 1u);
}

TEST_F(AudioTest, VolumeChangesReachTheBackEnd) {
  AudioSource* s = MakeSource("Music", MakeClip("theme", 60));
  // Ids count up from 1 in a new Audio, and the theme is the first voice.
  const uint64_t voice = 1;
  ASSERT_EQ(rec.VoiceVolume(voice), 1.0f);
  s->volume = 0.4f;
  // Volume changes are passed on by Update, so they need a frame to arrive.
  Frames(1);
  EXPECT_FLOAT_EQ(rec.VoiceVolume(voice), 0.4f);
  Audio::Of(world).masterVolume = 0.5f;
  Frames(1);
  // 0.4 from the source times 0.5 from the master.
  EXPECT_FLOAT_EQ(rec.VoiceVolume(voice), 0.2f);
  s->mute = true;
  Frames(1);
  EXPECT_EQ(rec.VoiceVolume(voice), 0.0f);
  EXPECT_TRUE(s->IsPlaying());  // muted is still playing
}

TEST_F(AudioTest, VoiceLimitReplacesTheLeastImportant) {
  AudioSource* music = MakeSource("Music", MakeClip("theme", 60));
  // The shots keep the default priority 128, so they replace each other and not the theme.
  music->priority = 0;
  AudioSource* gun = MakeSource("Gun");
  ClipRef shot = MakeClip("shot", 10);
  for (size_t i = 0; i < Audio::kMaxVoices + 10; ++i) gun->PlayOneShot(shot);
  EXPECT_EQ(rec.VoicesPlaying(), Audio::kMaxVoices);
  EXPECT_EQ(Audio::Of(world).VoiceCount(), Audio::kMaxVoices);
  // 74 shots and the theme make 75 plays, of which 11 were replaced to stay at 64.
  EXPECT_EQ(rec.TotalPlays(), Audio::kMaxVoices + 11);
  EXPECT_TRUE(music->IsPlaying());
}

}  // namespace
}  // namespace ct
