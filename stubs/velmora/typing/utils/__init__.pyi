from velmora.typing.utils.distributions import bernoulli, coefficient_of_variation, fit_gaussian, ks_test_uniformity, sample_dwell, sample_flight, truncated_gaussian
from velmora.typing.utils.hand_map import HandMap
from velmora.typing.utils.text_metrics import word_frequency_rank

__all__ = ["HandMap", "truncated_gaussian", "sample_dwell", "sample_flight", "bernoulli", "fit_gaussian", "coefficient_of_variation", "ks_test_uniformity", "word_frequency_rank"]
